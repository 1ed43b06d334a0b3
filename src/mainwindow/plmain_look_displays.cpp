// The main window's track displays and splitters from the profile: the fonts of the last-track,
// now-playing and next-track bars (with the upcoming event's size and the titles' shadow), their
// backgrounds and the now-playing bar's drawing options, the splitters' colour and thickness.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvControlTypes.h"
#include "NowPlayingBar.h"
#include "com_settings_profile.h"
#include "cv_zones.h"
#include "fr_AuxPlayer.h"
#include "fr_fileexplorer.h"
#include "fr_search.h"
#include "HvPageControl.h"
#include "hv_utils_dpi.h"
#include "hv_utils_ui.h"
#include "plmain_splitter.h"

#include <QFontInfo>

namespace {

TNowPlayingBar* Bar(const TForm1& F, const char* AName) { return F.findChild<TNowPlayingBar*>(QLatin1String(AName)); }

} // namespace

void TForm1::ChangeTrackFonts() {
    const TProfile* p = Profile();
    if (!p) return;
    const std::pair<const char*, const TFontDesc*> fonts[] = {
        {"lbLastPlayed", &p->PrevTrackFont}, {"NPBar", &p->CurTrackFont}, {"lNextTrack", &p->NextTrackFont}};
    for (const auto& [name, font] : fonts)
        if (TNowPlayingBar* b = Bar(*this, name)) {
            b->setFont(hv_utils::FontFromDesc(*font));
            hv_controls::SetTextColor(b, font->Color);
        }
    TNowPlayingBar* now = Bar(*this, "NPBar");
    if (!now) return;
    if (TNowPlayingBar* event = Bar(*this, "lScheduleEvent")) {
        QFont f = event->font();
        f.setPixelSize(QFontInfo(now->font()).pixelSize());
        event->setFont(f);
    }
    // Light titles get a dark shadow.
    const TColor text = hv_controls::FromQColor(now->palette().color(QPalette::WindowText));
    if (hv_utils::GetColorLuminance(text) > 100)
        for (const auto& [name, font] : fonts)
            if (TNowPlayingBar* b = Bar(*this, name)) b->TextShadowColor = TColor(0x646464);
}

void TForm1::UpdateTrackDisplays() {
    const TProfile* p = Profile();
    if (!p) return;
    const std::pair<const char*, TColor> backs[] = {
        {"lbLastPlayed", p->PrevTrackColor}, {"NPBar", p->CurTrackColor}, {"lNextTrack", p->NextTrackColor}};
    for (const auto& [name, colour] : backs)
        if (TNowPlayingBar* b = Bar(*this, name)) b->BackColor = colour;
    if (TNowPlayingBar* now = Bar(*this, "NPBar")) {
        now->SetSpectrumColor(p->NPSpectrumColor);
        now->SetWaveformColor(p->NPWFColor);
        now->PlayedFillColor = p->NPPlayedFillColor;
        now->PlayedPosColor = p->NPPlayedPosColor;
        now->TitleOnTop = p->NPTitleOnTop;
        now->HidePlayedFill = p->NPHidePlayedFill;
        now->InvalidateWaveform();
    }
    for (const auto& [name, colour] : backs)
        if (TNowPlayingBar* b = Bar(*this, name)) b->update();
}

void TForm1::UpdateSplitters() {
    const TProfile* p = Profile();
    if (!p) return;
    const int thickness = hv_utils::ScaleDPI(3);
    for (const char* name : {"Splitter2", "splz12", "splz23", "Splitter1"})
        if (auto* s = findChild<THvSplitter*>(QLatin1String(name))) {
            s->SetColor(hv_controls::ToQColor(p->SplitterColor));
            s->setHandleWidth(thickness);
        }
    if (QWidget* line = findChild<QWidget*>(QStringLiteral("Panel10"))) {
        hv_controls::SetBackgroundColor(line, p->SplitterColor);
        line->setAutoFillBackground(true);
        line->setFixedHeight(thickness);
    }
    hv_controls::SetBackgroundColor(ui->StatusBar1, p->SplitterColor);
}

void TForm1::UpdateZoneTabColors(THvPageControl2* APages) { UpdateFrameColors(APages); }

void TForm1::UpdateFrameColors(QWidget* AArea) {
    // The frames that colour themselves: auxiliary players, file explorers (list and tree) and
    // search frames.
    if (!AArea) return;
    for (TAuxPlayerFr* f : AArea->findChildren<TAuxPlayerFr*>()) f->UpdateColors();
    for (TFileExplorerFr* f : AArea->findChildren<TFileExplorerFr*>()) f->UpdateColors();
    for (TFileExplorerTreeFr* f : AArea->findChildren<TFileExplorerTreeFr*>()) f->UpdateColors();
    for (TSearchFr* f : AArea->findChildren<TSearchFr*>()) f->UpdateColors();
}

void TForm1::UpdateZonesBackColor(TColor AValue) {
    // The tabs of every zone: the window's second and third zones, the left panel's own tabs
    // and the additional-zone window, which takes the colour itself too.
    for (int z = 0; z < cv_zones::kZoneCount; ++z) {
        THvPageControl2* pages = ZonePages(z);
        if (!pages) continue;
        if (QWidget* w = pages->window(); w && w != this) {
            hv_controls::SetBackgroundColor(w, AValue);
            w->setAutoFillBackground(true);
        }
        UpdateZoneTabColors(pages);
    }
}
