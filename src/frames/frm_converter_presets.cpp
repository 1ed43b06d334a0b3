// The converter dialog's commands and its preset table (the form: frm_converter.cpp).
#include "frm_converter.h"

#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "hv_inifile.h"
#include "hv_utils_checked.h"
#include "hv_utils_ui.h"
#include "ui_service.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

// The length byte is read unsigned and capped at the field's size, so a damaged record cannot pull
// in bytes of the next field: a length of 200 at offset 357 still yields at most 8 bytes.
QString TEncoderPreset::Text(int AOffset, int AMax) const {
    const int length = std::min<int>(quint8(Raw.at(AOffset)), AMax);
    return hv_inifile::AnsiToUnicode(Raw.mid(AOffset + 1, length));
}

// The cut is made after the conversion, so it counts bytes, and the largest field, 255, still fits
// the single length byte. An empty text stores length 0.
void TEncoderPreset::SetText(int AOffset, int AMax, const QString& AValue) {
    const QByteArray bytes = hv_inifile::UnicodeToAnsi(AValue).left(AMax);
    Raw[AOffset] = char(bytes.size());
    // Only the text's own bytes change; what follows it in the field stays.
    Raw.replace(AOffset + 1, bytes.size(), bytes);
}

namespace frm_converter {

// ACount tells how many entries are valid; slots beyond it keep what they held. A file of 800
// bytes gives two records (732 bytes), and the 68 left over end the loop with success.
bool ReadPresets(QIODevice& ADevice, std::array<TEncoderPreset, kMaxPresets>& ATable, qint32& ACount) {
    ACount = 0;
    while (ACount < kMaxPresets) {
        const QByteArray record = ADevice.read(TEncoderPreset::kSize);
        // An empty read counts as an error only before the end of the device. At the end it falls
        // through to the short-tail test, which reports success.
        if (record.size() < 0 || (record.isEmpty() && !ADevice.atEnd())) return false;
        if (record.size() < TEncoderPreset::kSize) return true; // a short tail is no preset
        ATable[std::size_t(ACount++)] = TEncoderPreset(record);
    }
    return true;
}

} // namespace frm_converter

void TConverterFrm::FormShow() {
    com_settings::TranslateForm(this, QStringLiteral("Converter.Captions"), false);
    com_settings::ApplyAuxFont(this);
    dontsaveenc = false;
    // After a failed load the table may be incomplete, so the flag keeps Button1Click from writing
    // it over the file.
    if (!LoadPresets()) {
        dontsaveenc = true;
        hv_utils::MyMessageBox(QStringLiteral("ERROR: Cannot load encoder presets!"), QStringLiteral("Error: Settings.Show"),
                               ui::MB_OK | ui::MB_ICONERROR);
    }
    const TProfile* profile = com_settings::CurrentProfile();
    // The profile's index may point past a table that has since become shorter; then the first
    // preset is taken, or none when the list is empty.
    cbcodec->setCurrentIndex(profile && profile->enc_prsindex >= 0 && profile->enc_prsindex < cbcodec->count()
                                 ? profile->enc_prsindex
                                 : (cbcodec->count() > 0 ? 0 : -1));
    // Called directly because setting an index that is already current emits no signal, and
    // LoadPresets has just selected the first entry.
    cbcodecChange();
    edto->setText(profile ? profile->enc_outdir : QString());
}

bool TConverterFrm::LoadPresets() {
    PrsFile = com_settings::DataFolder() + QStringLiteral("Presets/Encoder.prs");
    epcount = 0;
    bool ok = true;
    // An absent file is no error: the table is empty, and OK may create the file.
    if (QFileInfo::exists(PrsFile)) {
        QFile file(PrsFile);
        ok = file.open(QIODevice::ReadOnly) && frm_converter::ReadPresets(file, encprs, epcount);
    }
    FillCodecList();
    cbcodec->setCurrentIndex(cbcodec->count() > 0 ? 0 : -1);
    return ok;
}

bool TConverterFrm::SavePresets(QString& AError) {
    QByteArray bytes;
    for (qint32 i = 0; i < epcount; ++i) bytes += encprs[std::size_t(i)].Raw;
    QDir().mkpath(QFileInfo(PrsFile).absolutePath());
    AError = hv_utils::WriteFileAtomic(PrsFile, bytes);
    return AError.isEmpty();
}

// Signals are blocked so that rebuilding the list does not overwrite the edit fields. When the
// selected last entry is gone, the new last one is selected, or -1 in an empty list.
void TConverterFrm::FillCodecList() {
    const int selected = cbcodec->currentIndex();
    const QSignalBlocker block(cbcodec);
    cbcodec->clear();
    for (qint32 i = 0; i < epcount; ++i) cbcodec->addItem(encprs[std::size_t(i)].Title());
    cbcodec->setCurrentIndex(selected < cbcodec->count() ? selected : cbcodec->count() - 1);
}

void TConverterFrm::cbcodecChange() {
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= cbcodec->count() || i >= epcount) return;
    const TEncoderPreset& p = encprs[std::size_t(i)];
    prsname->setText(p.Title());
    prscomm->setText(p.CmdLine());
    prsext->setText(p.NewExt());
}

TEncoderPreset TConverterFrm::FromEdits() const {
    TEncoderPreset p;
    p.SetTitle(prsname->text());
    p.SetCmdLine(prscomm->text());
    p.SetNewExt(prsext->text());
    return p;
}

void TConverterFrm::Button8Click() {
    if (epcount >= frm_converter::kMaxPresets) return;
    encprs[std::size_t(epcount++)] = FromEdits();
    FillCodecList();
}

void TConverterFrm::Button6Click() {
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= epcount) return;
    // Changed in place, not replaced through FromEdits, so the bytes after each text survive.
    TEncoderPreset& p = encprs[std::size_t(i)];
    p.SetTitle(prsname->text());
    p.SetCmdLine(prscomm->text());
    p.SetNewExt(prsext->text());
    FillCodecList();
}

void TConverterFrm::Button7Click() {
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= epcount) return;
    // Closes the gap: deleting entry 2 of 5 copies 3 to 2 and 4 to 3, then blanks slot 4.
    for (qint32 k = i; k + 1 < epcount; ++k) encprs[std::size_t(k)] = encprs[std::size_t(k + 1)];
    encprs[std::size_t(--epcount)] = TEncoderPreset();
    FillCodecList();
    // FillCodecList blocked the signal, so the fields are refreshed here with the preset now
    // selected.
    cbcodecChange();
}

void TConverterFrm::Button5Click() {
    QString folder;
    if (ui::service().selectFolder(folder, QString())) edto->setText(folder);
}

void TConverterFrm::Button1Click() {
    if (TProfile* profile = com_settings::CurrentProfile()) {
        profile->enc_prsindex = cbcodec->currentIndex();
        profile->enc_prsname = cbcodec->currentText();
        profile->enc_outdir = edto->text();
        profile->enc_ext = prsext->text();
        // The edits as they stand, saved as a preset or not.
        profile->enc_command = prscomm->text();
    }
    QString error;
    // A failed save is reported, yet the dialog still closes as accepted, with the choice already
    // in the profile.
    if (!dontsaveenc && !SavePresets(error))
        hv_utils::MyMessageBox(QStringLiteral("ERROR: Cannot save encoder presets! %1").arg(error), QStringLiteral("Error"),
                               ui::MB_OK | ui::MB_ICONERROR);
    accept();
}
