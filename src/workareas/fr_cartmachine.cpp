/*
 * Puts a cart panel into a frame and decides what its events may do. Init ties the panel's
 * callbacks to the CartPanel methods, which check rights, fill cells, run command carts and keep
 * the overlay list and the main player's volume in step with the carts. Host() holds actions
 * shared by all frames; an empty one falls back to a built-in action or to nothing. The cell menu
 * works on SelectedCart, the item of the panel's active cell. HandleCartHotKey stands apart from
 * the frames: it keeps tap times in file-level variables and looks for its target among the
 * existing cart panels.
 */
#include "fr_cartmachine.h"

#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "HvVirtualTrees.h"
#include "cv_mainplayer.h"
#include "cv_overlay.h"
#include "cv_uac.h"
#include "cv_utils_commands.h"
#include "cv_utils_macros.h"
#include "cv_utils_playable.h"
#include "dm_player.h"
#include "dm_services.h"
#include "frm_editcart.h"
#include "frm_prelisten.h"
#include "funcs_bass.h"
#include "hv_utils_files.h"
#include "hv_utils_items.h"
#include "hv_utils_system.h"
#include "hv_utils_ui.h"
#include "hv_vkeys.h"
#include "service_hooks.h"
#include "thrd_CuemarkLauncher.h"
#include "ui_service.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QVBoxLayout>

namespace fr_cartmachine {

TCartMachineHost& Host() {
    static TCartMachineHost host;
    return host;
}

// Assigning a fresh value empties every member, which brings the defaults back.
void ResetHost() { Host() = TCartMachineHost(); }

namespace {

// Tap times of Ctrl, Alt and Shift on the monotonic clock; 0 = not tapped.
qint64 g_ctrlTap = 0, g_altTap = 0, g_shiftTap = 0;

// The limit itself is outside the window: a tap 699 ms old still counts, one 700 ms old does not.
constexpr qint64 kTapWindowMs = 700;
// Virtual-key codes of the modifier keys themselves, compared with Key; the held state comes
// separately in the Shift bits.
constexpr int kVkShift = 16, kVkCtrl = 17, kVkAlt = 18;

// Zero is tested first because it means no tap; without that test a clock reading below 700 would
// count as armed.
bool Armed(qint64 ATap, qint64 ANow) { return ATap != 0 && ANow - ATap < kTapWindowMs; }

// The first panel (in creation order) holding the modifier, nullptr when none does.
TCartPanel* PanelWithModifier(int AModifier) {
    for (TCartPanel* p : HvCartPanel::CartPanels())
        if (p->HotKeyBase() == AModifier) return p;
    return nullptr;
}

} // namespace

// The key is matched against earlier taps before the tap times are updated. Example: Ctrl goes
// down at 1000 ms and is released, then key 65 comes at 1500 ms; 500 is below 700, so the panel
// with modifier 1 gets the key. At 1700 ms the difference is 700 and the key passes through.
void HandleCartHotKey(quint16& Key, TShiftState Shift, bool AMayFire) {
    const qint64 now = hv_utils::TickCount64();
    const int mods = Shift & (ssShift | ssAlt | ssCtrl);
    // The modifier must be released again: with one still held, mods is not 0 and no cart fires.
    // The lower bound of 48 also keeps the modifier keys, codes 16 to 18, from firing.
    if (AMayFire && mods == 0 && Key >= 48) {
        TCartPanel* target = nullptr;
        // Each later test overwrites the one before, which is what ranks Shift over Alt and Alt
        // over Ctrl. The order of these three lines is therefore part of the behaviour.
        if (Armed(g_ctrlTap, now)) target = PanelWithModifier(1);
        if (Armed(g_altTap, now)) target = PanelWithModifier(2);
        if (Armed(g_shiftTap, now)) target = PanelWithModifier(3);
        if (target) {
            target->ProcessHotKey(hv_vkeys::VKToQtKey(Key));
            Key = 0;
        }
    }
    // The held state must be exactly this one modifier, so Ctrl pressed while Shift is down arms
    // nothing.
    if (Key == kVkCtrl && mods == ssCtrl) g_ctrlTap = now;
    else if (Key == kVkAlt && mods == ssAlt) g_altTap = now;
    // Written at every key-down, so any key other than a lone Shift disarms it, including the one
    // that has just fired a cart. Ctrl and Alt keep their times, so several carts can fire within
    // one window.
    g_shiftTap = Key == kVkShift && mods == ssShift ? now : 0;
}

void ResetCartHotKeys() { g_ctrlTap = g_altTap = g_shiftTap = 0; }

} // namespace fr_cartmachine

using fr_cartmachine::Host;

namespace {

// Without a host profile all callers share one default-made profile, so they can read settings
// without a null test.
TProfile& CartProf() {
    if (TProfile* p = HvCartPanel::HostProfile()) return *p;
    static TProfile defaults;
    return defaults;
}

// Slides from the present volume to what GetPlaylistVolume returns at this moment, so callers
// change the overlay list first. Without a player, overlay manager or slider it does nothing.
void SlideStreamVolume(int ADurationMs) {
    TPlayback* mp = HvCartPanel::HostMainPlayer();
    TOverlayManager* ov = HvCartPanel::HostOverlays();
    if (!mp || !ov || !mp->VolSliderStream()) return;
    try {
        mp->VolSliderStream()->StartSlider(mp->GetStreamVolume(), ov->GetPlaylistVolume(), ADurationMs);
    } catch (const std::exception&) {
        // a player without its slider thread keeps its volume
    }
}

// The selected rows' files of a playlist frame's list.
bool PlaylistListFiles(QObject* ASource, QStringList& AFiles) {
    // True means the source is a playlist's list, even when no file was collected, so callers test
    // AFiles themselves. The frame is found by walking up the parents from the list; rows out of
    // range and entries without a file name are passed over.
    if (!qobject_cast<TVirtualTreePlaylist*>(ASource)) return false;
    for (QObject* o = ASource; o; o = o->parent())
        if (auto* frame = dynamic_cast<IPlaylistFrame*>(o)) {
            if (TPlaylist* list = frame->Playlist())
                for (qint32 row : frame->SelectedRows())
                    if (row >= 0 && row < list->Count())
                        if (const QString fn = list->Items(row)->FN; !fn.isEmpty()) AFiles << fn;
            return true;
        }
    return true;
}

} // namespace

// Builds only the cell menu. The panel comes with Init, so FCP is null until then.
TCartMachineFr::TCartMachineFr(QWidget* AParent) : QFrame(AParent) {
    setObjectName(QStringLiteral("CartMachineFr"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* AName, const QString& ACaption) {
        QAction* a = PopupMenu1->addAction(ACaption);
        a->setObjectName(QLatin1String(AName));
        return a;
    };
    Edit1 = add("Edit1", QStringLiteral("Edit..."));
    Clear1 = add("Clear1", QStringLiteral("Clear"));
    PopupMenu1->addSeparator();
    Loop1 = add("Loop1", QStringLiteral("Loop"));
    Loop1->setCheckable(true);
    PopupMenu1->addSeparator();
    Cuemark1 = add("Cuemark1", QStringLiteral("Cuemark..."));
    Prelisten1 = add("Prelisten1", QStringLiteral("Prelisten"));
    connect(Edit1, &QAction::triggered, this, [this] { Edit1Click(); });
    connect(Clear1, &QAction::triggered, this, [this] { Clear1Click(); });
    connect(Loop1, &QAction::triggered, this, [this] { Loop1Click(); });
    connect(Cuemark1, &QAction::triggered, this, [this] { Cuemark1Click(); });
    connect(Prelisten1, &QAction::triggered, this, [this] { Prelisten1Click(); });
}

TCartMachineFr::~TCartMachineFr() = default;

void TCartMachineFr::Init() {
    // A second call must not build another panel and layout.
    if (FCP) return;
    FCP = new TCartPanel(this);
    FCP->setObjectName(QStringLiteral("CP"));
    FCP->SetOnDropFiles([this](TCartPanel* P, int Idx, const QStringList& Names) { CartPanelDropFiles(P, Idx, Names); });
    FCP->OnDragOver = [this](QObject* ASource, const QMimeData*) { return CartPanelDragOver(ASource); };
    FCP->OnDragDrop = [this](QObject* ASource, const QMimeData*, QPoint APos) { CartPanelDragDrop(ASource, APos); };
    FCP->OnButtonDragDrop = [this](bool& Allow) { CartPanelButtonDrop(Allow); };
    FCP->OnCellStateChange = [this](TCartPanel* P, int Idx, TCartButtonState S) { CartPanelCellStateChange(P, Idx, S); };
    FCP->OnPlay = [this](TCartButton* B, QString& FN, bool& Skip) { CartPanelPlay(B, FN, Skip); };
    FCP->OnCartPanelChange = [this](TCartPanel* P) { CartPanelChange(P); };
    FCP->OnGetColors = [this](TColor& C) { CartPanelGetColors(C); };
    FCP->OnCellClick = [this](TCartPanel*, int, TMouseButton AButton) {
        if (AButton == mbRight) PopupMenu1Popup(QCursor::pos());
    };
    FCP->setAutoFillBackground(true);
    QPalette pal = FCP->palette();
    pal.setColor(QPalette::Window, hv_controls::RawToQColor(TColor(0x7A7A7A)));
    FCP->setPalette(pal);
    FCP->BeginUpdate();
    FCP->SetSize(5, 5);
    FCP->EndUpdate();
    FCP->RecreatePanels();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(FCP);
    setFrameShape(QFrame::NoFrame);
    com_settings::TranslateForm(this, QStringLiteral("CartMachine"), false);
    show();
}

void TCartMachineFr::SetFont(const QFont& AFont) {
    setFont(AFont);
    // Before Init only the frame itself takes the font.
    if (FCP) FCP->ChangeFont(AFont);
}

void TCartMachineFr::UpdateLayout() {
    if (FCP) FCP->UpdateLayout();
}

// An active index outside the items, such as -1, gives nullptr, which the menu actions take as
// nothing to do.
TCartItem2* TCartMachineFr::SelectedCart() const {
    if (!FCP) return nullptr;
    const int idx = FCP->ActiveCellIdx();
    return idx >= 0 && idx < FCP->Items()->Count() ? FCP->Items()->Items(idx) : nullptr;
}

// ---- Panel events --------------------------------------------------------------------------

void TCartMachineFr::CartPanelDropFiles(TCartPanel* Panel, int Idx, const QStringList& FileNames) {
    if (!Panel || FileNames.isEmpty() || !UAC::HasPerm(ucCartWall, true)) return;
    // A single folder asks too, because it can fill many cells.
    if ((FileNames.size() > 1 || QFileInfo(FileNames.first()).isDir()) &&
        hv_utils::MyMessageBox(QStringLiteral("Add multiple files?"), QStringLiteral("Cart wall"),
                               ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    int n = 0;
    // Files go into consecutive cells from Idx on and replace what is there. With 25 items, four
    // files dropped on cell 23 fill 23 and 24; the other two fall past the end and are skipped.
    auto put = [&](const QString& AFile) {
        const int cell = Idx + n++;
        if (cell < 0 || cell >= Panel->Items()->Count()) return;
        TCartItem2* item = Panel->Items()->Items(cell);
        item->SetFN(AFile);
        item->SetTitle(hv_utils::FileNameNoExt(AFile, false));
        item->SetLen(int(funcs_bass::GetTrackDuration(AFile, -1)));
    };
    for (const QString& name : FileNames) {
        const QFileInfo info(name);
        // A file dropped directly is taken whatever its extension; files found in a folder must
        // have a supported one.
        if (info.isFile()) {
            put(name);
        } else if (info.isDir()) {
            const QStringList files = hv_utils::ListFiles(name, false);
            for (const QString& f : files)
                if (cv_utils::IsSupportedExt(QLatin1Char('.') + QFileInfo(f).suffix())) put(f);
        }
    }
}

// Only the kind of source counts here. With the default lookup a playlist without selected rows is
// accepted while dragging, and the drop then does nothing.
bool TCartMachineFr::CartPanelDragOver(QObject* ASource) {
    QStringList files;
    return Host().ListFiles ? Host().ListFiles(ASource, files) : PlaylistListFiles(ASource, files);
}

void TCartMachineFr::CartPanelDragDrop(QObject* ASource, QPoint APos) {
    if (!UAC::HasPerm(ucCartWall, true)) return;
    QStringList files;
    const bool list = Host().ListFiles ? Host().ListFiles(ASource, files) : PlaylistListFiles(ASource, files);
    if (!list || files.isEmpty()) return;
    const int idx = FCP->CellIdxFromPos(APos);
    // Goes through the file-drop path, so list rows get the same question and the same cell order
    // as dropped files. An index of -1 means there is no cell at that position.
    if (idx != -1) CartPanelDropFiles(FCP, idx, files);
}

void TCartMachineFr::CartPanelButtonDrop(bool& Allow) { Allow = UAC::HasPerm(ucCartWall, true); }

void TCartMachineFr::CartPanelCellStateChange(TCartPanel* Panel, int Idx, TCartButtonState NewState) {
    TCartButton* B = Panel ? Panel->Button(Idx) : nullptr;
    if (!B) return;
    TOverlayManager* ov = HvCartPanel::HostOverlays();
    // The entry is removed before the volume slides, so the target is read without this cart. The
    // pointer is cleared even without an overlay manager, so it cannot outlive its entry.
    if (NewState == cbsNormal && B->RefOverlay) {
        if (ov) ov->DelFromList(B->RefOverlay, true);
        B->RefOverlay = nullptr;
        SlideStreamVolume(CartProf().CPPlaylistFadeIn);
    } else if (NewState == cbsActive) {
        TCartItem2* item = B->CartItem();
        if (B->Playing() && ov) {
            // A button that becomes active again may still have an entry; replacing the pointer
            // without removing it would leave that entry in the list with no button to end it.
            if (B->RefOverlay) ov->DelFromList(B->RefOverlay, true);
            // The cart's own level counts only with its override set: with PlaylistVol 30 and a
            // profile value of 60 the entry gets 30, without the override 60.
            const int vol = item && item->OverridePlaylistVol ? item->PlaylistVol : CartProf().CPPlaylistVol;
            B->RefOverlay = ov->AddToList(vol, false, nullptr);
            if (B->RefOverlay) B->RefOverlay->IsCustomItem = true;
            SlideStreamVolume(CartProf().CPPlaylistFadeOut);
        }
        const QString fn = item ? item->FN() : QString();
        // Written at every change to active, even when the button is not playing or there is no
        // overlay manager.
        cv_report::AddReport(QStringLiteral("[Cart] %1 (%2)").arg(item ? item->Title() : QString(), fn), rtNone, fn,
                             &B->PlayingT, -1);
    }
}

void TCartMachineFr::CartPanelChange(TCartPanel*) {
    if (Host().RequestProfileSave) Host().RequestProfileSave();
}

// Handled becomes true when playback is refused or the line was run as a command. Otherwise
// FileName goes back with its macros expanded.
void TCartMachineFr::CartPanelPlay(TCartButton*, QString& FileName, bool& Handled) {
    if (!UAC::HasPerm(ucPlayback, true)) {
        Handled = true;
        return;
    }
    // Macros are expanded before the command test, so a macro may also yield a command. URLs are
    // left as they are.
    if (!hv_utils::IsURL(FileName)) FileName = cv_utils::ExpandFileMacros(FileName, false, false, 0);
    if (cv_utils::ParseCommand(FileName) != 0) {
        if (Host().ExecCmd) Host().ExecCmd(FileName);
        else if (TdmPlayer* m = dm_player::Module()) m->ExecCmd(FileName, -1, TCmdOrigin::Cart);
        Handled = true;
    }
}

void TCartMachineFr::CartPanelGetColors(TColor& DisabledColor) {
    // A window colour with a luminance below 100 counts as dark and gets the darker of the two
    // colours.
    DisabledColor = hv_utils::GetColorLuminance(hv_utils::TColorValue(CartProf().WindowColor.Value)) < 100 ? TColor(0x625A4B) : TColor(0xD7FCFF);
}

// ---- Cell menu -----------------------------------------------------------------------------

bool TCartMachineFr::PopupMenu1Popup(QPoint AGlobal) {
    // Edit, Clear and Loop make no rights check of their own and rely on this one.
    if (!UAC::HasPerm(ucCartWall, true)) return false;
    const TCartItem2* item = SelectedCart();
    // Set anew at each opening, because another cell may be active or the item's loop flag may
    // have changed elsewhere.
    Loop1->setChecked(item && item->Loop());
    PopupMenu1->popup(AGlobal);
    return true;
}

void TCartMachineFr::Edit1Click() {
    TCartItem2* item = SelectedCart();
    if (!item) return;
    TfrmEditCart::Execute(item, this);
}

void TCartMachineFr::Clear1Click() {
    TCartItem2* item = SelectedCart();
    if (!item) return;
    // The button goes to normal while the item still has its data; only then are the file and the
    // settings emptied.
    if (item->Btn) item->Btn->SetState(cbsNormal);
    item->SetFontColor(CartProf().CartWallFont.Color);
    item->SetFN(QString());
    item->SetTitle(QString());
    item->SetLen(0);
    item->SetLoop(false);
    item->SetVolume(100);
    item->OverridePlaylistVol = false;
    item->PlaylistVol = 100;
}

void TCartMachineFr::Loop1Click() {
    if (TCartItem2* item = SelectedCart()) item->SetLoop(!item->Loop());
}

void TCartMachineFr::Cuemark1Click() {
    // Needs the right to edit playlists on top of the cart-wall right that opened the menu.
    if (!UAC::HasPerm(ucEditPlaylist, true)) return;
    const TCartItem2* item = SelectedCart();
    if (!item || item->FN().isEmpty()) return;
    if (Host().Cuemark) Host().Cuemark(item->FN());
    else thrd_CuemarkLauncher::LaunchCuemark(item->FN(), 0);
}

void TCartMachineFr::Prelisten1Click() {
    const TCartItem2* item = SelectedCart();
    if (!item || item->FN().isEmpty()) return;
    if (Host().Prelisten) Host().Prelisten(item->FN());
    else frm_prelisten::TryShowPrelistenWindow(item->FN());
}
