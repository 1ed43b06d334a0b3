// The preset list of the playlist generator ("Preset"): the ".genprs" files of the data
// folder's "Presets/Qvorn", grouped by their preset group. OK on a preset row chooses it; OK
// without a selection closes with no name; Delete removes the file after a question.
#pragma once
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TPresetListFrm;
}
class QPushButton;
class THvListView;

class TPresetListFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPresetListFrm(QWidget* AOwner = nullptr);
    ~TPresetListFrm() override;

    // The preset chosen; valid after OK.
    QString PresetName;

    void Button1Click();
    void BitBtn6Click();

    THvListView* L;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* BitBtn6;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    std::unique_ptr<Ui::TPresetListFrm> FUi;
};

namespace frm_selectpreset {

// Fills the list with one row per preset file (caption: its name) and a header row per
// preset group, in file-name order within each group.
void UpdatePresetList(THvListView* AList);
// The playlist generator's language file: the language's "lang_qvn.ini", else English's.
QString PresetLangFileName();

} // namespace frm_selectpreset
