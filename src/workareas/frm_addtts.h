// "Text-to-Speech": a spoken-text item: speed -9..9, a voice of the speech engine ("(Default)"
// first) and the text (or a text file's name). "Test" hears it in the pre-listen window.
#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAddTTSFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAddTTSFrm(QWidget* AParent = nullptr);

    QLabel* Label1; // "Text:"
    QPlainTextEdit* Memo1;
    QPushButton* btFile;
    QLabel* Label2; // "Speed:"
    QComboBox* ComboBox1; // -9 .. 9
    QLabel* Label3; // "Voice:"
    QComboBox* cbVoices;
    QPushButton* btTest;
    QPushButton* btOK;
    QPushButton* btCancel;
    // The voice ids beside cbVoices ("" for "(Default)").
    QStringList FVoiceIds;

    // The item text of the dialog's values: "TTS=" sign rate [":" voice] ";" text.
    QString ItemText() const;
    // Selects the item's rate, voice and text.
    void PreFill(const QString& AItem);

protected:
    void showEvent(QShowEvent* AEvent) override;
};

namespace frm_addtts {

// The installed voices as (id, description); an error text when the speech engine failed.
using TVoiceLister = std::function<QString(std::vector<std::pair<QString, QString>>& AVoices)>;
// The speech engine's list by default; tests may give another.
void SetVoiceLister(TVoiceLister ALister);

bool ShowAddTTSDialog(QString& ItemText, const QString& Item, QWidget* AOwner = nullptr);

} // namespace frm_addtts
