/*
 * Edits crossfade values on two different schedules. Each change to a file-type control goes
 * straight into the chosen type through FileTypeControlChanged, while the music controls are
 * filled by LoadMusic on the first show and written back by StoreMusic when done runs. Both groups
 * share LoadGroup and ApplyRules, which work on a TGroup of control pointers. Filling controls
 * emits the same signals as a user's edit, so SkipFTUpdate has to be set while a type is loaded.
 * The single open window is held in g_window, which is cleared on closing, ahead of the deferred
 * deletion.
 */
#include "frm_crossfades.h"

#include "fr_settings_filetypes.h"
#include "settings_binding.h"
#include "settings_host.h"

#include "HvAccessibleControls.h"
#include "HvControlTypes.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "ui_frm_crossfades.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// A QPointer turns null by itself when its object is destroyed, so a window deleted without
// passing through done leaves no dangling pointer here.
QPointer<TCrossfadeFrm> g_window;

// The profile's file types (nullptr without a profile).
TFileTypesArray* Types() {
    TProfile* p = com_settings::CurrentProfile();
    return p ? p->FileTypes() : nullptr;
}

// A stored level factor in dB, limited to the factor's range; AWriteBack gets the limited
// factor.
double LevelShown(double& AFactor) {
    // The limiting happens in place: a stored factor outside the range is changed in the profile
    // as soon as it is shown, not only when the user edits it.
    AFactor = std::clamp(AFactor, settings_binding::kMinRatio, settings_binding::kMaxRatio);
    return settings_binding::RatioToDecibels(AFactor);
}

// The controls of one group: the music group (prefix "") or the file-type group ("FT").
struct TGroup {
    // Filled by position: check boxes, then number boxes, then labels. Pointers of one type can be
    // swapped without a compile error, so each braced list passed to ApplyRules or LoadGroup must
    // keep this order.
    QCheckBox *Mix, *FadeIn, *FadeOut, *MixPoint, *StartFadeoutOnMix;
    THvNumberBox *EdMix, *EdFadeIn, *EdFadeOut, *EdMixPoint;
    QLabel *MixSec, *FadeInSec, *FadeOutSec, *MixPointDb;
};

// A number box and its unit label follow their tick. The mix-point level needs two ticks: with Mix
// off, a ticked MixPoint keeps its tick, but it and its level are greyed.
void ApplyRules(const TGroup& G) {
    G.EdMix->setEnabled(G.Mix->isChecked());
    G.MixSec->setEnabled(G.Mix->isChecked());
    G.EdFadeIn->setEnabled(G.FadeIn->isChecked());
    G.FadeInSec->setEnabled(G.FadeIn->isChecked());
    G.EdFadeOut->setEnabled(G.FadeOut->isChecked());
    G.FadeOutSec->setEnabled(G.FadeOut->isChecked());
    G.MixPoint->setEnabled(G.Mix->isChecked());
    const bool level = G.Mix->isChecked() && G.MixPoint->isChecked();
    G.EdMixPoint->setEnabled(level);
    G.MixPointDb->setEnabled(level);
    G.StartFadeoutOnMix->setEnabled(G.FadeOut->isChecked());
}

// The type is not const because LevelShown may limit its threshold. The setters emit change
// signals, so the file-type caller sets SkipFTUpdate first.
void LoadGroup(const TGroup& G, TPlFileType& T) {
    G.Mix->setChecked(T.IsMix);
    G.EdMix->setValue(T.Mix);
    G.FadeIn->setChecked(T.IsFadeIn);
    G.EdFadeIn->setValue(T.FadeIn);
    G.FadeOut->setChecked(T.IsFadeOut);
    G.EdFadeOut->setValue(T.FadeOut);
    G.MixPoint->setChecked(T.MixPointDetect);
    G.EdMixPoint->setValue(LevelShown(T.MixPointThreshold));
    G.StartFadeoutOnMix->setChecked(T.StartFadeoutOnMix);
}

} // namespace

// A spin box's text includes its prefix and suffix, which would stop the number from parsing. With
// a maximum of 60, "75" gives true and "60" false; text that is no number in the box's locale also
// gives false.
bool TCrossfadeTimeBox::AboveMaximum(const QString& AText) const {
    QString number = AText;
    if (number.startsWith(prefix())) number.remove(0, prefix().size());
    if (number.endsWith(suffix())) number.chop(suffix().size());
    bool ok = false;
    const double v = locale().toDouble(number.trimmed(), &ok);
    return ok && v > maximum();
}

// A spin box drops a key that makes its text Invalid. Answering Intermediate keeps it: with a
// maximum of 60, typing 7 and then 5 leaves 75 in the box until the typing ends. Other invalid
// text is still refused.
QValidator::State TCrossfadeTimeBox::validate(QString& AText, int& APos) const {
    const QValidator::State state = THvNumberBox::validate(AText, APos);
    return state == QValidator::Invalid && AboveMaximum(AText) ? QValidator::Intermediate : state;
}

// Qt calls this when editing ends on text that is not Acceptable, so it depends on validate
// answering Intermediate for a number that is too large. A typed 75 then becomes the text of 60.
void TCrossfadeTimeBox::fixup(QString& AText) const {
    if (AboveMaximum(AText)) AText = textFromValue(maximum());
    else THvNumberBox::fixup(AText);
}

// AHost is kept as a reference and used as late as done, so it must outlive the window. The
// controls get their profile values in the first showEvent, not here.
TCrossfadeFrm::TCrossfadeFrm(settingsui::ISettingsHost& AHost, QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::TCrossfadeFrm>()), FHost(AHost) {
    FUi->setupUi(this);
    lbFileTypes = FUi->lbFileTypes;
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(false);
    resize(hv_utils::ScaleDPI(width()), hv_utils::ScaleDPI(height()));

    connect(lbFileTypes, &QListWidget::currentRowChanged, this, [this] { lbFileTypesClick(); });
    // The control is captured along with the window because FileTypeControlChanged finds the field
    // by the control's tag and reads the new value from it.
    for (QCheckBox* c : {FUi->chFTMix, FUi->chFTFadeIn, FUi->chFTFadeOut, FUi->chFTMixPoint, FUi->chFTStartFadeoutOnMix,
                         FUi->chFTDoNotMix})
        connect(c, &QCheckBox::toggled, this, [this, c] { FileTypeControlChanged(c); });
    for (THvNumberBox* e : std::initializer_list<THvNumberBox*>{FUi->edFTMix, FUi->edFTFadeIn, FUi->edFTFadeOut, FUi->edFTMixPoint,
                                                               FUi->edFTOverrideMix})
        connect(e, &QDoubleSpinBox::valueChanged, this, [this, e] { FileTypeControlChanged(e); });
    // Music ticks only refresh the enabling; their values wait for StoreMusic. chStartFadeoutOnMix
    // is not connected because no other control depends on it.
    for (QCheckBox* c : {FUi->chMix, FUi->chFadeIn, FUi->chFadeOut, FUi->chMixPoint})
        connect(c, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
    connect(FUi->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->btHelp, &QPushButton::clicked, this,
            [] { hv_utils::ShowHelpTopic(com_settings::HelpFileName() + QStringLiteral("::/crossfades.htm")); });
    connect(FUi->btFadingSettings, &QPushButton::clicked, this, [this] { btFadingSettingsClick(); });
    connect(FUi->btEditFileTypes, &QPushButton::clicked, this, [this] { btEditFileTypesClick(); });
}

TCrossfadeFrm::~TCrossfadeFrm() = default;

void TCrossfadeFrm::showEvent(QShowEvent* AEvent) {
    // Runs once per window. A later show event, such as after minimizing, would otherwise call
    // LoadMusic again and discard music edits that are not stored yet.
    if (!FShown) {
        FShown = true;
        // 1.
        com_settings::ApplyAuxFont(this);
        FillFileTypes();
        // 2.
        LoadMusic();
        // 3.
        com_settings::TranslateForm(this, QStringLiteral("Form1.Captions"), false);
        com_settings::TranslateForm(this, QStringLiteral("Crossfades.Captions"), false);
        // The captions copied from here on must be taken after both TranslateForm calls, or the
        // copies would keep the untranslated text. text() returns a copy, so the button keeps its
        // dots.
        FUi->gbFileTypes->setTitle(FUi->btEditFileTypes->text().remove(QStringLiteral("...")).trimmed());
        for (auto [to, from] : {std::pair<QLabel*, QLabel*>{FUi->lbFTMixSec, FUi->lbMixSec},
                                {FUi->lbFTFadeInSec, FUi->lbFadeInSec},
                                {FUi->lbFTFadeOutSec, FUi->lbFadeOutSec},
                                {FUi->lbFTOverrideSec, FUi->lbMixSec},
                                {FUi->lbFTMixPointDb, FUi->lbMixPointDb}})
            to->setText(from->text());
        FUi->chFTFadeIn->setText(FUi->chFadeIn->text());
        FUi->chFTMixPoint->setText(FUi->chMixPoint->text());
        FUi->chFTStartFadeoutOnMix->setText(FUi->chStartFadeoutOnMix->text());
        // Each number box is named after its tick for accessibility tools, without the shortcut
        // mark: "&Mix" would become "Mix".
        for (auto [box, check] : {std::pair<THvNumberBox*, QCheckBox*>{FUi->edMix, FUi->chMix},
                                  {FUi->edFadeIn, FUi->chFadeIn},
                                  {FUi->edFadeOut, FUi->chFadeOut},
                                  {FUi->edMixPoint, FUi->chMixPoint},
                                  {FUi->edFTMix, FUi->chFTMix},
                                  {FUi->edFTFadeIn, FUi->chFTFadeIn},
                                  {FUi->edFTFadeOut, FUi->chFTFadeOut},
                                  {FUi->edFTMixPoint, FUi->chFTMixPoint},
                                  {FUi->edFTOverrideMix, FUi->chFTDoNotMix}})
            box->AccessibleName = QString(check->text()).remove(QLatin1Char('&'));
        // 4.
        ApplyEnablingRules();
    }
    QDialog::showEvent(AEvent);
}

void TCrossfadeFrm::FillFileTypes() {
    const TProfile* p = com_settings::CurrentProfile();
    TFileTypesArray* types = Types();
    {
        // Clearing and refilling would otherwise report row changes and load types while the list
        // is only half built.
        const QSignalBlocker block(lbFileTypes);
        lbFileTypes->clear();
        // Types 0 and 1 get no row; type 1 is the music group with its own controls. Row 0 is
        // therefore type 2, an offset that ChosenType adds back. Without a profile the loop does
        // not run.
        for (int i = 2; types && i < types->Count(); ++i) {
            const TPlFileType* t = types->GetItem(i);
            auto* item = new QListWidgetItem(t->Name, lbFileTypes);
            item->setForeground(settingsui::FileTypeTextColor(p, *t));
            item->setBackground(settingsui::FileTypeBackColor(p, *t));
        }
    }
    QPalette pal = lbFileTypes->palette();
    pal.setColor(QPalette::Base, hv_controls::ToQColor(p ? p->PlaylistBg : clWindow));
    lbFileTypes->setPalette(pal);
    // Signals are on again, so choosing row 0 can already load its type. The direct call below
    // also covers an empty list, where no row change arrives but the controls must still be
    // disabled.
    if (lbFileTypes->count() > 0) lbFileTypes->setCurrentRow(0);
    lbFileTypesClick();
}

TPlFileType* TCrossfadeFrm::ChosenType() const {
    TFileTypesArray* types = Types();
    // Row 3 is type 5. Without a current row (-1) the sum is 1, the music type, so the row itself
    // is tested too and not only the index.
    const int i = lbFileTypes->currentRow() + 2;
    return types && lbFileTypes->currentRow() >= 0 && i < types->Count() ? types->GetItem(i) : nullptr;
}

void TCrossfadeFrm::lbFileTypesClick() {
    // Without this flag each setter below would reach FileTypeControlChanged and write the box's
    // rounded value back: a stored 2.25 would become 2.3 merely by selecting the type.
    SkipFTUpdate = true;
    if (TPlFileType* t = ChosenType()) {
        LoadGroup({FUi->chFTMix, FUi->chFTFadeIn, FUi->chFTFadeOut, FUi->chFTMixPoint, FUi->chFTStartFadeoutOnMix,
                   FUi->edFTMix, FUi->edFTFadeIn, FUi->edFTFadeOut, FUi->edFTMixPoint, FUi->lbFTMixSec,
                   FUi->lbFTFadeInSec, FUi->lbFTFadeOutSec, FUi->lbFTMixPointDb},
                  *t);
        FUi->chFTDoNotMix->setChecked(t->DoNotMix);
        FUi->edFTOverrideMix->setValue(t->OverrideMix);
    }
    FUi->gbFileTypes->setEnabled(ChosenType() != nullptr || lbFileTypes->count() > 0);
    SkipFTUpdate = false;
    // FileTypeControlChanged returned early during the loading, so the enabling is brought up to
    // date here, once, from the final ticks.
    ApplyEnablingRules();
}

void TCrossfadeFrm::ApplyEnablingRules() {
    ApplyRules({FUi->chMix, FUi->chFadeIn, FUi->chFadeOut, FUi->chMixPoint, FUi->chStartFadeoutOnMix, FUi->edMix,
                FUi->edFadeIn, FUi->edFadeOut, FUi->edMixPoint, FUi->lbMixSec, FUi->lbFadeInSec, FUi->lbFadeOutSec,
                FUi->lbMixPointDb});
    ApplyRules({FUi->chFTMix, FUi->chFTFadeIn, FUi->chFTFadeOut, FUi->chFTMixPoint, FUi->chFTStartFadeoutOnMix,
                FUi->edFTMix, FUi->edFTFadeIn, FUi->edFTFadeOut, FUi->edFTMixPoint, FUi->lbFTMixSec,
                FUi->lbFTFadeInSec, FUi->lbFTFadeOutSec, FUi->lbFTMixPointDb});
    // ApplyRules reads the ticks but never enables Mix, FadeIn or FadeOut themselves; whether
    // these can be used depends on a type being chosen.
    const bool chosen = ChosenType() != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{FUi->chFTMix, FUi->chFTFadeIn, FUi->chFTFadeOut, FUi->chFTDoNotMix})
        w->setEnabled(chosen);
    FUi->edFTOverrideMix->setEnabled(chosen && FUi->chFTDoNotMix->isChecked());
    FUi->lbFTOverrideSec->setEnabled(chosen && FUi->chFTDoNotMix->isChecked());
}

void TCrossfadeFrm::FileTypeControlChanged(QObject* AControl) {
    if (SkipFTUpdate) return;
    ApplyEnablingRules();
    TPlFileType* t = ChosenType();
    if (!t) return;
    // The casts are unchecked, so the tags set in the form must match the kinds of control: 3, 4,
    // 7, 8 and 10 belong to number boxes, the other handled tags to check boxes.
    const auto checked = [AControl] { return static_cast<QCheckBox*>(AControl)->isChecked(); };
    const auto value = [AControl] { return static_cast<THvNumberBox*>(AControl)->value(); };
    switch (AControl->property("tag").toInt()) {
    case 1: t->IsMix = checked(); break;
    case 2: t->IsFadeOut = checked(); break;
    case 3: t->Mix = float(value()); break;
    case 4: t->FadeOut = float(value()); break;
    case 5: t->DoNotMix = checked(); break;
    case 6: t->IsFadeIn = checked(); break;
    case 7: t->FadeIn = float(value()); break;
    case 8: t->OverrideMix = float(value()); break;
    case 9: t->MixPointDetect = checked(); break;
    case 10: t->MixPointThreshold = settings_binding::DecibelsToRatio(value()); break;
    case 11: t->StartFadeoutOnMix = checked(); break;
    default: break;
    }
}

void TCrossfadeFrm::LoadMusic() {
    TFileTypesArray* types = Types();
    // Type 1 exists only from a count of 2 upwards; with fewer types the music controls keep the
    // form's values.
    if (!types || types->Count() < 2) return;
    LoadGroup({FUi->chMix, FUi->chFadeIn, FUi->chFadeOut, FUi->chMixPoint, FUi->chStartFadeoutOnMix, FUi->edMix,
               FUi->edFadeIn, FUi->edFadeOut, FUi->edMixPoint, FUi->lbMixSec, FUi->lbFadeInSec, FUi->lbFadeOutSec,
               FUi->lbMixPointDb},
              *types->GetItem(1));
    // Read back from the boxes, not from the type, so that the values are already rounded as
    // StoreMusic will see them. The order is mix, fade out, fade in, level, and StoreMusic uses
    // the same indexes.
    FMusicLoaded[0] = FUi->edMix->value();
    FMusicLoaded[1] = FUi->edFadeOut->value();
    FMusicLoaded[2] = FUi->edFadeIn->value();
    FMusicLoaded[3] = FUi->edMixPoint->value();
}

void TCrossfadeFrm::StoreMusic() {
    TFileTypesArray* types = Types();
    if (!types || types->Count() < 2) return;
    TPlFileType* t = types->GetItem(1);
    // A box the user left as loaded keeps the value (2.25 s shows as 2.3 in a box of tenths).
    if (FUi->edMix->value() != FMusicLoaded[0]) t->Mix = float(FUi->edMix->value());
    // Exact comparison works because both numbers come from the same box. Changing 2.3 to 2.4 and
    // back to 2.3 counts as untouched, so a stored 2.25 survives.
    if (FUi->edFadeOut->value() != FMusicLoaded[1]) t->FadeOut = float(FUi->edFadeOut->value());
    if (FUi->edFadeIn->value() != FMusicLoaded[2]) t->FadeIn = float(FUi->edFadeIn->value());
    t->IsMix = FUi->chMix->isChecked();
    t->IsFadeOut = FUi->chFadeOut->isChecked();
    t->IsFadeIn = FUi->chFadeIn->isChecked();
    t->MixPointDetect = FUi->chMixPoint->isChecked();
    if (FUi->edMixPoint->value() != FMusicLoaded[3])
        t->MixPointThreshold = settings_binding::DecibelsToRatio(FUi->edMixPoint->value());
    t->StartFadeoutOnMix = FUi->chStartFadeoutOnMix->isChecked();
}

void TCrossfadeFrm::btFadingSettingsClick() { FHost.OpenSettingsAt(2, 1); }

void TCrossfadeFrm::btEditFileTypesClick() {
    FHost.OpenSettingsAt(1, 0);
    // The window may have been closed during the call, which clears g_window; comparing the
    // pointer first avoids using members of a closed window. The refill goes back to the first
    // type.
    if (g_window == this) FillFileTypes();
}

void TCrossfadeFrm::done(int AResult) {
    // OK, Enter, Esc and the close box all end here.
    if (!FClosed) {
        // A second call must not store or request the save again. StoreMusic comes before the
        // request so that the save includes the music values.
        FClosed = true;
        StoreMusic();
        // Cleared at once because deleteLater only deletes when control returns to the event loop.
        // Until then ShowCrossfadesWindow would otherwise bring back this closing window;
        // QDialog::done below can still use the object.
        if (g_window == this) g_window = nullptr;
        FHost.RequestProfileSave();
        deleteLater();
    }
    QDialog::done(AResult);
}

namespace frm_crossfades {

void ShowCrossfadesWindow(settingsui::ISettingsHost& AHost) {
    // AHost is used only when a window is created; an open window keeps the host it was given.
    if (!g_window) g_window = new TCrossfadeFrm(AHost);
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

TCrossfadeFrm* CrossfadesWindow() { return g_window; }

} // namespace frm_crossfades
