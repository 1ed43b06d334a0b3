// The converter dialog ("Converter") of the file converter: the operator picks an output
// folder and an encoder preset (name, command line, new extension) from the preset table of
// the data folder's "Presets/Encoder.prs", and may add, change or delete presets. The
// conversion itself runs behind the progress window (frm_encprogress.h).
#pragma once
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace Ui {
class TConverterFrm;
}
class QComboBox;
class QGroupBox;
class QIODevice;
class QLabel;
class QLineEdit;
class QPushButton;

// One preset as the file stores it, 366 bytes: Title (a length byte and up to 100 ANSI
// characters) at 0, CmdLine (255) at 101, NewExt (8) at 357. Bytes after a text's end are kept
// as they were read (zero for a new preset).
class TEncoderPreset {
public:
    static constexpr int kSize = 366;
    TEncoderPreset() : Raw(kSize, '\0') {}
    explicit TEncoderPreset(const QByteArray& ARaw) : Raw(ARaw) { Raw.resize(kSize, '\0'); }
    QString Title() const { return Text(0, 100); }
    QString CmdLine() const { return Text(101, 255); }
    QString NewExt() const { return Text(357, 8); }
    // The text in the ANSI code page, cut to the field's length.
    void SetTitle(const QString& AValue) { SetText(0, 100, AValue); }
    void SetCmdLine(const QString& AValue) { SetText(101, 255, AValue); }
    void SetNewExt(const QString& AValue) { SetText(357, 8, AValue); }

    QByteArray Raw;

private:
    QString Text(int AOffset, int AMax) const;
    void SetText(int AOffset, int AMax, const QString& AValue);
};

namespace frm_converter {

// Entries the preset table holds.
inline constexpr int kMaxPresets = 101;

// Reads whole 366-byte records from ADevice into ATable from the start (a shorter tail is
// ignored, at most kMaxPresets); the entries read go into ACount. False on a read error.
bool ReadPresets(QIODevice& ADevice, std::array<TEncoderPreset, kMaxPresets>& ATable, qint32& ACount);

} // namespace frm_converter

class TConverterFrm : public QDialog {
    Q_OBJECT
public:
    explicit TConverterFrm(QWidget* AParent = nullptr);
    ~TConverterFrm() override;

    // Translation ("Converter.Captions"), the auxiliary font, the presets, the profile's
    // preset and output folder.
    void FormShow();
    // The table from PrsFile; false when it could not be read (what was read is listed).
    bool LoadPresets();
    // The table written to PrsFile anew; false (with AError) when that failed.
    bool SavePresets(QString& AError);
    // cbcodec refilled with the titles, its selection kept.
    void FillCodecList();
    void cbcodecChange();
    // Add, Save, Delete: a full table takes no more, Save and Delete need a selection.
    void Button8Click();
    void Button6Click();
    void Button7Click();
    // The output folder picker.
    void Button5Click();
    // OK: the choice into the profile, the table saved unless it could not be read.
    void Button1Click();

    QString PrsFile;
    bool dontsaveenc = false;
    std::array<TEncoderPreset, frm_converter::kMaxPresets> encprs;
    qint32 epcount = 0;

    QLabel* Label11 = nullptr;
    QLineEdit* edto = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Label12 = nullptr;
    QComboBox* cbcodec = nullptr;
    QGroupBox* gbEncoder = nullptr;
    QLineEdit* prsname = nullptr;
    QLineEdit* prscomm = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* prsext = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TEncoderPreset FromEdits() const;
    std::unique_ptr<Ui::TConverterFrm> FUi;
};
