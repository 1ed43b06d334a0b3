/*
 * Edits the program's look on two pages, View and Style. Plain fields use bindings, while colours
 * and fonts are shown on sample buttons whose values are kept in FColors and FFonts, and the
 * now-playing colours, which have no sample, wait in FNp. Load fills this working state from the
 * profile and LoadStyle fills it from a style file; Store and SaveStyle carry it the other way.
 * Picking a style therefore changes the profile's colours and fonts only when Store runs. A colour
 * that merely repeats its base colour is written as clNone and resolved again on loading.
 */
#include "fr_settings_view.h"

#include "cv_styles.h"
#include "frm_settings.h"

#include "HvControlTypes.h"
#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "frm_myinputquery.h"
#include "hv_colordialog.h"
#include "hv_colors.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "ui_fr_settings_view.h"
#include "ui_service.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace settingsui {

namespace {

const QString kWindowsTheme = QStringLiteral("Windows");

// A chosen font as the settings keep it (the colour is the sample's own).
TFontDesc DescFromFont(const QFont& AFont, TColor AColor) {
    TFontDesc d;
    d.Name = AFont.family();
    // Heights are negative pixel counts. A font that has only a point size is converted at 96 dots
    // per inch: 9 points give 9 * 96 / 72 = 12, kept as -12.
    d.Height = AFont.pixelSize() > 0 ? -AFont.pixelSize() : -int(std::lround(AFont.pointSizeF() * 96.0 / 72.0));
    d.Color = AColor;
    if (AFont.bold()) d.Style |= TFontDesc::fsBold;
    if (AFont.italic()) d.Style |= TFontDesc::fsItalic;
    if (AFont.underline()) d.Style |= TFontDesc::fsUnderline;
    if (AFont.strikeOut()) d.Style |= TFontDesc::fsStrikeOut;
    return d;
}

// Both values are converted before comparing, so two different TColor values that resolve to one
// QColor count as equal. Store and SaveStyle rely on this to decide when to write clNone.
bool SameColor(TColor A, TColor B) { return hv_controls::ToQColor(A) == hv_controls::ToQColor(B); }

// Icon sizes: the item "<value>%" (item 0 when there is none), stored as the item's number.
settings_binding::TConverter IconSize() {
    return {"currentIndex",
            [](const QVariant& V, QWidget* C, std::optional<QVariant>&) {
                const auto* c = qobject_cast<QComboBox*>(C);
                // A saved 125 is looked up as "125%". When the text is not in the list, or the
                // widget is not a combo box, the result is -1, which the next line lifts to item
                // 0.
                const int i = c ? c->findText(QStringLiteral("%1%").arg(V.toInt())) : -1;
                return QVariant(std::max(i, 0));
            },
            [](const QVariant&, const QVariant&, QWidget* C) {
                const auto* c = qobject_cast<QComboBox*>(C);
                QString t = c ? c->currentText() : QString();
                // Storing goes by the item's text and not by its index: "125%" loses its last
                // character and gives 125. Empty or non-numeric text gives 100.
                t.chop(1);
                bool ok = false;
                const int v = t.toInt(&ok);
                return QVariant(ok ? v : 100);
            }};
}

// An item index limited to the list on loading and storing.
settings_binding::TConverter ClampedIndex(int AMax) {
    // With AMax 1 a saved 5 loads as 1 and a saved -1 as 0. On storing, a combo box with no
    // selection (-1) likewise gives 0.
    return {"currentIndex",
            [AMax](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(std::clamp(V.toInt(), 0, AMax)); },
            [AMax](const QVariant& V, const QVariant&, QWidget*) { return QVariant(std::clamp(V.toInt(), 0, AMax)); }};
}

} // namespace

TViewCard::TViewCard(TfrmSettings& ADialog, QWidget* AParent)
    : TSettingsCard(ADialog, AParent), FUi(std::make_unique<Ui::TViewCard>()) {
    FUi->setupUi(this);
    using namespace settings_binding;
    QObject* player = ADialog.PlayerIni;
    QObject* profile = ADialog.Profile;
    Bindings.Add(QStringLiteral("cbNPVis"), player, "NowPlayingVis", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("chIncludeStreamName"), profile, "IncludeStreamNameInTitle", Boolean());
    Bindings.Add(QStringLiteral("chChangeStreamUrlDisplay"), profile, "HideStreamURL", Boolean());
    Bindings.Add(QStringLiteral("edStrStreamHideURL"), player, "StrStreamHideURL", Text());
    Bindings.Add(QStringLiteral("cbTimeZone"), player, "TimeZoneS", ItemText(QStringLiteral("0")));
    Bindings.Add(QStringLiteral("chForce24h"), profile, "ForceClock24h", Boolean());
    Bindings.Add(QStringLiteral("uPlaylistSpacing"), profile, "PlaylistItemSpacing", Integer());
    Bindings.Add(QStringLiteral("uSearchSpacing"), profile, "SearchItemSpacing", Integer());
    Bindings.Add(QStringLiteral("cbFNColumn"), profile, "FnPlaylistColType", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("chPlaylistGrid"), profile, "PlaylistGrid", Boolean());
    Bindings.Add(QStringLiteral("chPlaylistGridHorizontal"), profile, "PlaylistGridHorz", Boolean());
    Bindings.Add(QStringLiteral("chShowWeather"), profile, "MainWindowInfo", BooleanAsInt());
    Bindings.Add(QStringLiteral("cbWaveformType"), ADialog.SystemIni, "WaveformPaintAlgo", ClampedIndex(1));
    Bindings.Add(QStringLiteral("chFileExplorerTree"), player, "UseExplorerTree", Boolean());
    Bindings.Add(QStringLiteral("cbNPBarTrackTitle"), profile, "NowPlayingBarTrackTitle", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("chStyleSystemSelection"), profile, "SelectionSystem", Boolean());
    Bindings.Add(QStringLiteral("uTabSize"), profile, "TabSize", Integer());
    Bindings.Add(QStringLiteral("cbIconSet"), profile, "IconSetIdx", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("cbPlaylistIcons"), profile, "PlaylistIconSet", EnumWithFallback(0));
    Bindings.Add(QStringLiteral("cbIconSize"), profile, "IconScalePercent", IconSize());
    Bindings.Add(QStringLiteral("cbPlaylistIconSize"), profile, "PlaylistIconScalePercent", IconSize());

    // The samples fall into three groups: these hold a colour, the next loop's hold a font, and
    // those of the third hold both and so open a menu to ask which one to change.
    for (QPushButton* p : {FUi->Panel3, FUi->Panel4, FUi->pnSplitterColor, FUi->Panel8, FUi->pnActivePlaylistTabColor,
                           FUi->Panel9, FUi->Panel12, FUi->pnPlaylistSelectionColor})
        connect(p, &QPushButton::clicked, this, [this, p] { ColorPanelClick(p); });
    for (QPushButton* p : {FUi->Panel2, FUi->Panel5, FUi->Panel6, FUi->Panel7, FUi->Panel15})
        connect(p, &QPushButton::clicked, this, [this, p] { FontPanelClick(p); });
    for (QPushButton* p : {FUi->pnTrackPreview, FUi->pnPlayedTrack, FUi->Panel11, FUi->Panel13, FUi->Panel14})
        connect(p, &QPushButton::clicked, this, [this, p] {
            // The menu's actions do not say which sample opened the menu, so it is noted before
            // popup(), which returns at once; the choice arrives later in ChangePanelFont or
            // ChangePanelBackground.
            FColorChangeControl = p;
            FUi->PopupMenu2->popup(p->mapToGlobal(p->rect().bottomLeft()));
        });
    connect(FUi->ChangeFont1, &QAction::triggered, this, [this] { ChangePanelFont(); });
    connect(FUi->ChangeBackgroundColor2, &QAction::triggered, this, [this] { ChangePanelBackground(); });
    // Once the active tab has the same colour as the other tabs, Store writes clNone for it, so it
    // follows the tabs' colour again from then on.
    connect(FUi->Button2, &QPushButton::clicked, this,
            [this] { SetPanelColor(FUi->pnActivePlaylistTabColor, PanelColor(FUi->Panel8)); });
    // The whole main font is copied, colour included. SaveStyle then finds the two colours equal
    // and writes the played font's colour as clNone.
    connect(FUi->btResetPlayed, &QPushButton::clicked, this, [this] { SetPanelFont(FUi->pnPlayedTrack, PanelFont(FUi->Panel2)); });
    connect(FUi->btSaveCVStyle, &QPushButton::clicked, this, [this] { btSaveCVStyleClick(); });
    connect(FUi->BitBtn10, &QPushButton::clicked, this, [this] { BitBtn10Click(); });
    connect(FUi->Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
    // The activated signal comes from the user's choice alone. Selecting an item in code, as Load
    // and btSaveCVStyleClick do, must not run LoadStyle, since that would overwrite the samples
    // with the file's values.
    connect(FUi->cbStyle, &QComboBox::activated, this, [this](int AIndex) {
        if (AIndex >= 0) LoadStyle(FUi->cbStyle->itemText(AIndex));
    });
    // This signal also fires when code changes the index. FLoading keeps Load's refill from asking
    // for a restart, while a theme change made by LoadStyle does ask for one.
    connect(FUi->cbControlsStyle, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading) Dialog().NeedRestart = true;
    });
    // The clicked signal is not sent by setChecked(), so loading the setting needs no FLoading
    // test here.
    connect(FUi->chFileExplorerTree, &QCheckBox::clicked, this, [this] { Dialog().NeedRestart = true; });
    // Here toggled is wanted, because it also fires when Load or LoadStyle changes a box, and the
    // dependent controls must follow then too.
    for (QCheckBox* c : {FUi->chChangeStreamUrlDisplay, FUi->chPlaylistGrid, FUi->chStyleSystemSelection})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateDependentControls(); });
}

TViewCard::~TViewCard() = default;

QString TViewCard::SubCardCaption(int AIndex) const { return AIndex == 1 ? QStringLiteral("Style") : QStringLiteral("View"); }
// An index other than 1 falls back to the View page, in step with SubCardCaption.
void TViewCard::ShowSubCard(int AIndex) { FUi->HvPageControl1->setCurrentIndex(AIndex == 1 ? 1 : 0); }
int TViewCard::ActiveSubCard() const { return FUi->HvPageControl1->currentIndex(); }

void TViewCard::UpdateDependentControls() {
    FUi->edStrStreamHideURL->setEnabled(FUi->chChangeStreamUrlDisplay->isChecked());
    FUi->chPlaylistGridHorizontal->setEnabled(FUi->chPlaylistGrid->isChecked());
    // The dependency is reversed here: the card's own selection colour can be chosen only while
    // the system's selection is not used.
    FUi->lbSelectionColor->setEnabled(!FUi->chStyleSystemSelection->isChecked());
    FUi->pnPlaylistSelectionColor->setEnabled(!FUi->chStyleSystemSelection->isChecked());
}

// Rebuilds a sample's look from FColors and FFonts, so both setters must record the new value
// before they call it.
void TViewCard::RepaintPanel(QPushButton* APanel) {
    // Samples take the background of the colour they are shown on.
    TColor back = FColors.value(APanel, clNone);
    // Panel2 is drawn on the colour of Panel3, and Panel5 to Panel7 on that of Panel4, whatever
    // FColors holds for them. SetPanelColor has to know the same pairs.
    if (APanel == FUi->Panel2) back = PanelColor(FUi->Panel3);
    else if (APanel == FUi->Panel5 || APanel == FUi->Panel6 || APanel == FUi->Panel7) back = PanelColor(FUi->Panel4);
    QPalette pal = APanel->palette();
    // With clNone the palette's present button colour stays.
    if (back != clNone) pal.setColor(QPalette::Button, hv_controls::ToQColor(back));
    // The Window role gets the button's colour too, so a fill taken from either role looks the
    // same.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    // Testing first matters, because the [] below would add an empty font for a sample that has
    // none, and the button would lose its own font.
    if (FFonts.contains(APanel)) {
        const TFontDesc& f = FFonts[APanel];
        APanel->setFont(hv_utils::FontFromDesc(f));
        // A font colour of clNone leaves the text colour already in the palette. LoadStyle avoids
        // that case for the playing and played samples by filling in the main font's colour first.
        if (f.Color != clNone) pal.setColor(QPalette::ButtonText, hv_controls::ToQColor(f.Color));
    }
    APanel->setPalette(pal);
    APanel->setAutoFillBackground(true);
    APanel->update();
}

void TViewCard::SetPanelColor(QPushButton* APanel, TColor AColor) {
    FColors[APanel] = AColor;
    RepaintPanel(APanel);
    // Repaints the samples that borrow this colour as their background; without it they would keep
    // the old one until their own font is next set. A new borrowing sample needs an entry both
    // here and in RepaintPanel.
    if (APanel == FUi->Panel3) RepaintPanel(FUi->Panel2);
    if (APanel == FUi->Panel4)
        for (QPushButton* p : {FUi->Panel5, FUi->Panel6, FUi->Panel7}) RepaintPanel(p);
}

void TViewCard::SetPanelFont(QPushButton* APanel, const TFontDesc& AFont) {
    FFonts[APanel] = AFont;
    RepaintPanel(APanel);
}

// The folder name is appended as it stands, so UserDir() has to end with a separator.
QString TViewCard::StyleFolder() const { return com_settings::UserDir() + QStringLiteral("Style"); }

// Rebuilds the list from the style files on disk and leaves nothing selected. Load and
// btSaveCVStyleClick select a name afterwards; after a deletion the list stays without a
// selection.
void TViewCard::FillStyleList() {
    const QSignalBlocker block(FUi->cbStyle);
    FUi->cbStyle->clear();
    QStringList names;
    // The extension matches in any letter case, and only the last suffix is cut off:
    // "Blue.v2.cvstyle" is listed as "Blue.v2".
    for (const QFileInfo& fi : QDir(StyleFolder()).entryInfoList(QDir::Files))
        if (fi.suffix().compare(QLatin1String("cvstyle"), Qt::CaseInsensitive) == 0) names << fi.completeBaseName();
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    FUi->cbStyle->addItems(names);
    // Adding items to an empty combo box selects the first one, which would look like the style in
    // use, so the selection is taken back.
    FUi->cbStyle->setCurrentIndex(-1);
}

// Each subfolder of the style folder is offered as a button style, except "UI" in any letter case.
// The choice is left to the caller.
void TViewCard::FillButtonStyleList() {
    FUi->cbBtnStyle->clear();
    QStringList names;
    for (const QString& d : QDir(StyleFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (d.compare(QLatin1String("UI"), Qt::CaseInsensitive) != 0) names << d;
    std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    FUi->cbBtnStyle->addItems(names);
}

void TViewCard::Load() {
    // Set before the base call and cleared on the last line, so that no index change in between
    // marks the dialog as needing a restart.
    FLoading = true;
    TSettingsCard::Load();
    if (const TProfile* p = Dialog().Profile) {
        FUi->edPlaylistTitleFormat->setText(p->TitleFormat);
        SetPanelColor(FUi->Panel3, p->PlaylistBg);
        SetPanelColor(FUi->Panel4, p->WindowColor);
        SetPanelColor(FUi->pnSplitterColor, p->SplitterColor);
        SetPanelColor(FUi->Panel8, p->TabsColor);
        // clNone means "same as the tabs"; the sample shows the resulting colour, and Store turns
        // an equal colour back into clNone. The playing and played backgrounds below do the same
        // with the playlist's background.
        SetPanelColor(FUi->pnActivePlaylistTabColor, p->TabsActivePlaylistColor == clNone ? p->TabsColor : p->TabsActivePlaylistColor);
        SetPanelColor(FUi->Panel9, p->ListsColor);
        SetPanelColor(FUi->Panel12, p->FrameColor);
        SetPanelColor(FUi->pnPlaylistSelectionColor, p->SelectionColor);
        SetPanelFont(FUi->Panel2, p->MainFont);
        SetPanelFont(FUi->Panel5, p->WindowFont);
        SetPanelFont(FUi->Panel6, p->CountersFont);
        SetPanelFont(FUi->Panel7, p->AuxFont);
        SetPanelFont(FUi->Panel15, p->CartWallFont);
        SetPanelFont(FUi->pnTrackPreview, p->PlayingFont);
        SetPanelColor(FUi->pnTrackPreview, p->PlayingBg == clNone ? p->PlaylistBg : p->PlayingBg);
        SetPanelFont(FUi->pnPlayedTrack, p->PlayedFont);
        SetPanelColor(FUi->pnPlayedTrack, p->PlayedBg == clNone ? p->PlaylistBg : p->PlayedBg);
        SetPanelColor(FUi->Panel11, p->PrevTrackColor);
        SetPanelFont(FUi->Panel11, p->PrevTrackFont);
        SetPanelColor(FUi->Panel13, p->CurTrackColor);
        SetPanelFont(FUi->Panel13, p->CurTrackFont);
        SetPanelColor(FUi->Panel14, p->NextTrackColor);
        SetPanelFont(FUi->Panel14, p->NextTrackFont);
        FNp.Waveform = p->NPWFColor;
        FNp.Spectrum = p->NPSpectrumColor;
        FNp.PlayedFill = p->NPPlayedFillColor;
        FNp.PlayedPos = p->NPPlayedPosColor;
        // The two switches are kept as 1 and 0, and Store and SaveStyle take exactly 1 as on.
        FNp.HidePlayedFill = p->NPHidePlayedFill ? 1 : 0;
        FNp.TitleOnTop = p->NPTitleOnTop ? 1 : 0;
        FillStyleList();
        // When no file has the saved name, findText gives -1 and the list shows no style.
        FUi->cbStyle->setCurrentIndex(FUi->cbStyle->findText(p->CurrentStyleName));
        FUi->cbControlsStyle->clear();
        FUi->cbControlsStyle->addItems(cv_styles::ThemeNames());
        // This kind of match ignores letter case. A theme that is not in the list falls back to
        // the first item on the next line.
        const int theme = FUi->cbControlsStyle->findText(cv_styles::CheckStyleName(p->WindowStyle), Qt::MatchFixedString);
        FUi->cbControlsStyle->setCurrentIndex(std::max(theme, 0));
        FillButtonStyleList();
        const int buttons = FUi->cbBtnStyle->findText(p->PlaybackButtonStyle);
        // A missing button style is replaced by the first one found; with no style folders at all
        // the index is -1.
        FUi->cbBtnStyle->setCurrentIndex(buttons >= 0 ? buttons : (FUi->cbBtnStyle->count() > 0 ? 0 : -1));
    }
    // Called outright because the check boxes send no signal when loading leaves their state
    // unchanged.
    UpdateDependentControls();
    FLoading = false;
}

// Writes the working state to the profile after the bindings have stored theirs. Several lines
// compare with a value written just above them, so the order counts: the tabs' colour and the
// playlist's background must be stored before the colours that may repeat them.
void TViewCard::Store() {
    TSettingsCard::Store();
    TProfile* p = Dialog().Profile;
    if (!p) return;
    const QString title = FUi->edPlaylistTitleFormat->text();
    // Compared before the next line overwrites the old title, or the change could no longer be
    // seen.
    if (title != p->TitleFormat) Dialog().PlaylistTitleFormatChanged = true;
    p->TitleFormat = title;
    p->CurrentStyleName = FUi->cbStyle->currentText();
    p->PlaylistBg = PanelColor(FUi->Panel3);
    p->WindowColor = PanelColor(FUi->Panel4);
    p->SplitterColor = PanelColor(FUi->pnSplitterColor);
    p->TabsColor = PanelColor(FUi->Panel8);
    const TColor active = PanelColor(FUi->pnActivePlaylistTabColor);
    // If the tabs and the active tab show the same colour, clNone is stored, so a later change of
    // the tabs' colour carries the active tab along. A different colour is stored as it is.
    p->TabsActivePlaylistColor = SameColor(active, p->TabsColor) ? clNone : active;
    p->ListsColor = PanelColor(FUi->Panel9);
    p->FrameColor = PanelColor(FUi->Panel12);
    p->SelectionColor = PanelColor(FUi->pnPlaylistSelectionColor);
    p->MainFont = PanelFont(FUi->Panel2);
    p->WindowFont = PanelFont(FUi->Panel5);
    p->CountersFont = PanelFont(FUi->Panel6);
    p->AuxFont = PanelFont(FUi->Panel7);
    p->CartWallFont = PanelFont(FUi->Panel15);
    p->PlayingFont = PanelFont(FUi->pnTrackPreview);
    const TColor playing = PanelColor(FUi->pnTrackPreview);
    // The same rule against the playlist's background: an equal colour becomes clNone, which Load
    // shows as the playlist's background again.
    p->PlayingBg = SameColor(playing, p->PlaylistBg) ? clNone : playing;
    p->PlayedFont = PanelFont(FUi->pnPlayedTrack);
    const TColor played = PanelColor(FUi->pnPlayedTrack);
    p->PlayedBg = SameColor(played, p->PlaylistBg) ? clNone : played;
    p->PrevTrackColor = PanelColor(FUi->Panel11);
    p->PrevTrackFont = PanelFont(FUi->Panel11);
    p->CurTrackColor = PanelColor(FUi->Panel13);
    p->CurTrackFont = PanelFont(FUi->Panel13);
    p->NextTrackColor = PanelColor(FUi->Panel14);
    p->NextTrackFont = PanelFont(FUi->Panel14);
    p->PlaybackButtonStyle = FUi->cbBtnStyle->currentText();
    p->WindowStyle = FUi->cbControlsStyle->currentText();
    // In FNp clNone stands for "no value", so the profile keeps its present colour. The three
    // lines below follow the same rule.
    if (FNp.Waveform != clNone) p->NPWFColor = FNp.Waveform;
    if (FNp.Spectrum != clNone) p->NPSpectrumColor = FNp.Spectrum;
    if (FNp.PlayedFill != clNone) p->NPPlayedFillColor = FNp.PlayedFill;
    if (FNp.PlayedPos != clNone) p->NPPlayedPosColor = FNp.PlayedPos;
    p->NPHidePlayedFill = FNp.HidePlayedFill == 1;
    p->NPTitleOnTop = FNp.TitleOnTop == 1;
    // LoadStyle sets this flag. Without it the clock and hour colours in the profile stay as they
    // are.
    if (FResetClockLabelColor) {
        p->ClockFontColor = 0;
        p->HourFontColor = 0;
    }
}

// Shows a style file in the controls, in numbered steps. It writes nothing to the profile, so
// Store must still run for the style to take effect there.
void TViewCard::LoadStyle(const QString& AName) {
    // 1.
    FResetClockLabelColor = true;
    // 2. A file that does not read whole (nor its copy) gives the reader's defaults.
    TCVStyle s(com_settings::UserDir());
    // The result is kept until the end: the values in s are shown either way, and the message
    // comes last.
    const bool read = s.Read(AName);
    // 3.
    SetPanelColor(FUi->Panel4, s.WindowColor);
    SetPanelColor(FUi->pnPlaylistSelectionColor, s.PlaylistSelectionColor);
    FUi->chStyleSystemSelection->setChecked(s.SelectionSystem);
    SetPanelColor(FUi->Panel3, s.PlaylistBg);
    SetPanelColor(FUi->pnSplitterColor, s.SplitterColor);
    SetPanelColor(FUi->Panel8, s.TabsColor);
    SetPanelColor(FUi->pnActivePlaylistTabColor, s.TabsActivePlaylistColor == clNone ? s.TabsColor : s.TabsActivePlaylistColor);
    SetPanelColor(FUi->Panel9, s.ListsColor);
    SetPanelColor(FUi->Panel12, s.FrameColor);
    SetPanelFont(FUi->Panel2, s.MainFont);
    // 4.
    TFontDesc playingFont = s.PlayingFont;
    // A playing font without a colour of its own takes the main font's, so the sample shows real
    // text colours. SaveStyle reverses this by writing clNone when the two are equal.
    if (playingFont.Color == clNone) playingFont.Color = s.MainFont.Color;
    // A style with no playing background shows the playlist's background here, and Store finds
    // them equal and keeps clNone.
    const TColor playingBg = s.PlayingBackground == clNone ? s.PlaylistBg : s.PlayingBackground;
    TFontDesc playedFont = s.PlayedFont;
    if (playedFont.Color == clNone) playedFont.Color = s.MainFont.Color;
    const TColor playedBg = s.PlayedBackground == clNone ? s.PlaylistBg : s.PlayedBackground;
    SetPanelFont(FUi->pnTrackPreview, playingFont);
    SetPanelFont(FUi->pnPlayedTrack, playedFont);
    // 5.
    FUi->uTabSize->setValue(s.TabSize);
    SetPanelColor(FUi->Panel11, s.PrevTrackColor);
    SetPanelFont(FUi->Panel11, s.PrevTrackFont);
    SetPanelColor(FUi->Panel13, s.CurTrackColor);
    SetPanelFont(FUi->Panel13, s.CurTrackFont);
    SetPanelColor(FUi->Panel14, s.NextTrackColor);
    SetPanelFont(FUi->Panel14, s.NextTrackFont);
    SetPanelColor(FUi->pnTrackPreview, playingBg);
    SetPanelColor(FUi->pnPlayedTrack, playedBg);
    SetPanelFont(FUi->Panel5, s.WindowFont);
    SetPanelFont(FUi->Panel6, s.CountersFont);
    SetPanelFont(FUi->Panel7, s.AuxFont);
    SetPanelFont(FUi->Panel15, s.CartWallFont);
    // 6.
    FNp.Waveform = s.NPWFColor;
    // A clNone from the file is taken over unchanged and later makes Store leave the profile's own
    // colour alone.
    FNp.Spectrum = s.NPSpectrumColor;
    FNp.PlayedFill = s.NPPlayedFillColor;
    FNp.PlayedPos = s.NPPlayedPosColor;
    FNp.HidePlayedFill = s.NPHidePlayedFill ? 1 : 0;
    FNp.TitleOnTop = s.NPTitleOnTop ? 1 : 0;
    // 7.
    if (const int i = FUi->cbBtnStyle->findText(s.PlaybackButtonStyle); i >= 0) FUi->cbBtnStyle->setCurrentIndex(i);
    // 8. ("Windows10" is the desktop's look here too; the index change sets the restart flag)
    QString theme = s.WindowStyle;
    if (theme == QLatin1String("Windows10")) theme = kWindowsTheme;
    // A theme that is not in the list leaves the present choice, unlike Load, which falls back to
    // the first item.
    if (const int i = FUi->cbControlsStyle->findText(cv_styles::CheckStyleName(theme), Qt::MatchFixedString); i >= 0)
        FUi->cbControlsStyle->setCurrentIndex(i);
    // 9.
    FUi->cbIconSet->setCurrentIndex(s.IconSetIdx >= 0 && s.IconSetIdx < FUi->cbIconSet->count() ? s.IconSetIdx : 0);
    // The index comes from a file and may not fit the list: with 3 icon sets, 5 or -1 becomes 0.
    FUi->cbPlaylistIcons->setCurrentIndex(
        s.PlaylistIconSet >= 0 && s.PlaylistIconSet < FUi->cbPlaylistIcons->count() ? s.PlaylistIconSet : 0);
    UpdateDependentControls();
    // Said over the controls that show the defaults.
    if (!read)
        ui::service().messageBox(QStringLiteral("The style file \"%1\" could not be read; the default values are shown.").arg(AName),
                                 QStringLiteral("Style"), ui::MB_OK | ui::MB_ICONWARNING);
}

// Collects the style from the controls and FNp, not from the profile, so changes not yet stored go
// into the file as well. It is the reverse of LoadStyle, and a value added to one belongs in the
// other.
void TViewCard::SaveStyle(const QString& AName) {
    TCVStyle s(com_settings::UserDir());
    s.WindowColor = PanelColor(FUi->Panel4);
    s.PlaylistBg = PanelColor(FUi->Panel3);
    s.PlaylistSelectionColor = PanelColor(FUi->pnPlaylistSelectionColor);
    s.SelectionSystem = FUi->chStyleSystemSelection->isChecked();
    s.SplitterColor = PanelColor(FUi->pnSplitterColor);
    s.TabsColor = PanelColor(FUi->Panel8);
    const TColor active = PanelColor(FUi->pnActivePlaylistTabColor);
    // The file holds clNone when the active tab repeats the tabs' colour, which LoadStyle resolves
    // again. The tabs' colour has to be read first.
    s.TabsActivePlaylistColor = SameColor(active, s.TabsColor) ? clNone : active;
    s.ListsColor = PanelColor(FUi->Panel9);
    s.MainFont = PanelFont(FUi->Panel2);
    s.WindowFont = PanelFont(FUi->Panel5);
    s.CountersFont = PanelFont(FUi->Panel6);
    s.AuxFont = PanelFont(FUi->Panel7);
    s.CartWallFont = PanelFont(FUi->Panel15);
    s.FrameColor = PanelColor(FUi->Panel12);
    s.PlayingFont = PanelFont(FUi->pnTrackPreview);
    // A colour equal to the main font's is saved as clNone, so the playing text follows the main
    // font's colour when the style is loaded. MainFont must already be filled in at this point.
    if (SameColor(s.PlayingFont.Color, s.MainFont.Color)) s.PlayingFont.Color = clNone;
    s.PlayedFont = PanelFont(FUi->pnPlayedTrack);
    if (SameColor(s.PlayedFont.Color, s.MainFont.Color)) s.PlayedFont.Color = clNone;
    const TColor playing = PanelColor(FUi->pnTrackPreview);
    s.PlayingBackground = SameColor(playing, s.PlaylistBg) ? clNone : playing;
    const TColor played = PanelColor(FUi->pnPlayedTrack);
    s.PlayedBackground = SameColor(played, s.PlaylistBg) ? clNone : played;
    s.TabSize = int(FUi->uTabSize->value());
    // Unlike in Store, a clNone here is passed on to the style as it is.
    s.NPWFColor = FNp.Waveform;
    s.NPSpectrumColor = FNp.Spectrum;
    s.NPPlayedFillColor = FNp.PlayedFill;
    s.NPPlayedPosColor = FNp.PlayedPos;
    s.NPHidePlayedFill = FNp.HidePlayedFill == 1;
    s.NPTitleOnTop = FNp.TitleOnTop == 1;
    s.PrevTrackColor = PanelColor(FUi->Panel11);
    s.PrevTrackFont = PanelFont(FUi->Panel11);
    s.CurTrackColor = PanelColor(FUi->Panel13);
    s.CurTrackFont = PanelFont(FUi->Panel13);
    s.NextTrackColor = PanelColor(FUi->Panel14);
    s.NextTrackFont = PanelFont(FUi->Panel14);
    s.PlaybackButtonStyle = FUi->cbBtnStyle->currentText();
    s.WindowStyle = FUi->cbControlsStyle->currentText();
    s.IconSetIdx = FUi->cbIconSet->currentIndex();
    s.PlaylistIconSet = FUi->cbPlaylistIcons->currentIndex();
    s.Save(AName);
}

// Letter case is ignored, so "dark" is reserved as well as "Dark". Both saving and deleting refuse
// these names.
bool TViewCard::IsReservedStyleName(const QString& AName) {
    for (const char* n : {"Light", "Dark", "Flat", "Black"})
        if (AName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// A style name becomes a file name in the style folder, so blank names, path separators, control
// characters and ".." are refused; "a..b" fails as well.
bool TViewCard::IsValidStyleName(const QString& AName) {
    if (AName.trimmed().isEmpty() || AName.contains(QLatin1String(".."))) return false;
    for (const QChar c : AName)
        if (c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
    // The name is compared with its stripped form and refused if they differ, not silently
    // changed, so the user's text is also the name that is saved and looked up in the list.
    return hv_utils::RemoveInvalidFileNameChars(AName) == AName;
}

void TViewCard::btSaveCVStyleClick() {
    QString name = FUi->cbStyle->currentText();
    // The box starts with the selected style's name, so confirming it unchanged saves over that
    // style.
    if (!frm_myinputquery::MyInputQuery(QStringLiteral("Style name"), QStringLiteral("Style name"), name)) return;
    if (IsReservedStyleName(name)) {
        hv_utils::MyMessageBox(QStringLiteral("This style is reserved, please use a different name."), QStringLiteral("Style"),
                               ui::MB_ICONEXCLAMATION);
        return;
    }
    if (!IsValidStyleName(name)) {
        hv_utils::MyMessageBox(QStringLiteral("Invalid style name."), QStringLiteral("Style"), ui::MB_ICONEXCLAMATION);
        return;
    }
    SaveStyle(name);
    // The list is read from disk again to include the new file. Selecting its name afterwards does
    // not load the style, as the list reacts only to a choice by the user.
    FillStyleList();
    FUi->cbStyle->setCurrentIndex(FUi->cbStyle->findText(name));
}

void TViewCard::BitBtn10Click() {
    const QString name = FUi->cbStyle->currentText();
    // With no style selected there is nothing to delete, which is also the state FillStyleList
    // leaves after a deletion.
    if (FUi->cbStyle->currentIndex() < 0 || name.isEmpty()) return;
    if (IsReservedStyleName(name)) {
        hv_utils::MyMessageBox(QStringLiteral("This style is reserved and can't be deleted."), QStringLiteral("Delete"),
                               ui::MB_ICONEXCLAMATION);
        return;
    }
    // Any answer other than Yes keeps the file.
    if (hv_utils::MyMessageBox(QStringLiteral("Are you sure you want to delete this style?"), QStringLiteral("Delete"),
                               ui::MB_YESNO | ui::MB_ICONEXCLAMATION) != ui::IDYES)
        return;
    // The list holds only names of files found in the style folder.
    if (!IsValidStyleName(name)) return;
    TCVStyle(com_settings::UserDir()).Delete(name);
    // The samples keep the deleted style's colours and fonts; only the list changes.
    FillStyleList();
}

// The dialog is given the card's working values in FNp; the profile gets them from Store and a
// style file from SaveStyle.
void TViewCard::Button12Click() { frm_subdialogs::ShowNowPlayingColors(this, FNp); }

void TViewCard::ColorPanelClick(QPushButton* APanel) {
    QColor c = hv_controls::ToQColor(PanelColor(APanel));
    QStringList custom = Dialog().Profile ? Dialog().Profile->CustomColors : QStringList();
    if (!hv_controls::ShowColorDialog(c, custom)) return;
    // The custom colours go to the profile at once, without waiting for Store, while the chosen
    // colour goes only to the sample. A cancelled dialog has returned by now and changes neither.
    if (Dialog().Profile) Dialog().Profile->CustomColors = custom;
    SetPanelColor(APanel, hv_controls::FromQColor(c));
}

void TViewCard::FontPanelClick(QPushButton* APanel) {
    const TFontDesc old = PanelFont(APanel);
    QFont f = hv_utils::FontFromDesc(old);
    if (!ui::service().fontDialog(f)) return;
    // A QFont carries no colour, so the sample's old one is put back into the new description.
    SetPanelFont(APanel, DescFromFont(f, old.Color));
}

void TViewCard::ChangePanelFont() {
    // Does nothing until a sample has opened the menu and been noted in FColorChangeControl;
    // ChangePanelBackground has the same guard.
    if (!FColorChangeControl) return;
    FontPanelClick(FColorChangeControl);
}

void TViewCard::ChangePanelBackground() {
    if (!FColorChangeControl) return;
    ColorPanelClick(FColorChangeControl);
}

} // namespace settingsui
