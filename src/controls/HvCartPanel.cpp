/*
 * Shows a grid of cells that play audio files, and swaps, saves and loads their contents.
 * TCartPanel keeps buttons and items in step: cell i is Button(i) and Items(i), the button finds
 * its item by index and the item reaches its button through Btn. Clicks arrive through the
 * TCartClient cover and hot keys through ProcessHotKey; both end in SetState, which starts or
 * stops the engine. A 50 ms timer then watches the engine and returns the cell to normal when
 * playback ends. Lists shared by the process hold the live panels and engines, and a replaceable
 * host table can stand in for the player, overlays, mixer and profile.
 */
#include "HvCartPanel.h"

#include "HvProgressBar.h"
#include "audio_levels.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "com_settings_current.h"
#include "com_settings_profile.h"
#include "cv_overlay.h"
#include "dm_player.h"
#include "hv_utils_dpi.h"
#include "hv_utils_text.h"
#include "hv_utils_ui.h"
#include "playlist_services.h"
#include "timer.h"
#include "ui_service.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>

// The transparent cover of a cart button: takes all mouse input and the drops on the cell.
class TCartClient : public QWidget {
public:
    // A child of the button it serves, so Qt destroys it with the button and FButton stays valid
    // for its whole life.
    explicit TCartClient(TCartButton* AButton) : QWidget(AButton), FButton(AButton) {
        setObjectName(QStringLiteral("lbClient"));
        setAcceptDrops(true);
        // Moves then arrive only while a mouse button is held, which is all that drag detection
        // needs.
        setMouseTracking(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { FButton->PanelMouseDown(e->button(), e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* e) override { FButton->PanelMouseMove(e->buttons(), e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override { FButton->PanelMouseUp(e->button()); }
    void leaveEvent(QEvent*) override { FButton->PanelMouseLeave(); }
    void dragEnterEvent(QDragEnterEvent* e) override { DragOver(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { DragOver(e); }
    void dropEvent(QDropEvent* e) override;

private:
    void DragOver(QDropEvent* e);
    TCartButton* FButton;
};

namespace {

// The live panels in order of creation: the constructor adds and the destructor removes.
// DraggedButton, SetHotKeyBase and FreeAllPlayback walk this list.
QList<TCartPanel*>& Panels() {
    static QList<TCartPanel*> list;
    return list;
}

// Engines of the cart buttons, for lookup only. TCartButton::Play appends an engine and FreeEngine
// takes it out before deleting it.
QList<TPlaybackEngine*>& Engines() {
    static QList<TPlaybackEngine*> list;
    return list;
}

// Entries left empty in this table make the helpers below use the application's own services.
HvCartPanel::TCartPanelHost& HostRef() {
    static HvCartPanel::TCartPanelHost host;
    return host;
}

HvCartPanel::TDragRunner& DragRunner() {
    static HvCartPanel::TDragRunner runner;
    return runner;
}

// A value only this process knows: a cart-button drag carries it with the button's address.
quint64 ProcessToken() {
    static const quint64 token = QRandomGenerator::global()->generate64();
    return token;
}

// A host that supplies Profile has the last word: if it returns null, the defaults are used and
// not the current profile. The defaults are static, so the returned reference stays valid.
const TProfile& Prof() {
    if (HostRef().Profile) {
        if (TProfile* p = HostRef().Profile()) return *p;
    } else if (TProfile* p = com_settings::CurrentProfile()) {
        return *p;
    }
    static const TProfile defaults;
    return defaults;
}

TPlayback* MainPlayer() {
    return HostRef().MainPlayer ? HostRef().MainPlayer() : dm_player::MainPlayback();
}

TOverlayManager* Overlays() {
    return HostRef().Overlays ? HostRef().Overlays() : cv_overlay::OverlayManager();
}

// Play reads a value of quint32(-1) in AMixer as having no mixer.
void InitCartMixer(quint32& AMixer) {
    if (HostRef().InitCartMixer) HostRef().InitCartMixer(AMixer);
    else dm_player::InitDeviceMixer(AMixer, nullptr, 4, false);
}

QByteArray DragData(TCartButton* B) {
    // Two decimal numbers joined by a colon, which DraggedButton splits again.
    return QByteArray::number(ProcessToken()) + ':' + QByteArray::number(quintptr(B));
}

// The live button a drag names, nullptr for a drag of another process or a freed button.
TCartButton* DraggedButton(const QMimeData* D) {
    if (!D || !D->hasFormat(QLatin1String(HvCartPanel::kCartButtonMime))) return nullptr;
    const QList<QByteArray> parts = D->data(QLatin1String(HvCartPanel::kCartButtonMime)).split(':');
    bool ok1 = false, ok2 = false;
    // Exactly two parts are required, and the token has to match, because an address from another
    // process means nothing here.
    if (parts.size() != 2 || parts[0].toULongLong(&ok1) != ProcessToken() || !ok1) return nullptr;
    const quintptr addr = quintptr(parts[1].toULongLong(&ok2));
    if (!ok2) return nullptr;
    // The address is only compared with buttons that exist now and is not followed, so a button
    // freed during the drag simply gives no match.
    for (TCartPanel* P : Panels())
        for (int i = 0; i < P->Items()->Count(); ++i)
            if (TCartButton* B = P->Button(i); B && quintptr(B) == addr) return B;
    return nullptr;
}

constexpr TColor kDisabledColor{14155007};    // $D7FCFF
constexpr TColor kProgressBackColor{6579455}; // $6464FF
constexpr TColor kProgressFrameColor{3289650}; // $323232

} // namespace

// ---------------------------------------------------------------------------------------
// TCartClient

void TCartClient::DragOver(QDropEvent* e) {
    TCartButton* src = DraggedButton(e->mimeData());
    if (src) {
        // A cell does not accept itself. The return below keeps a cart drag from being treated as
        // a file drop.
        if (src != FButton) e->acceptProposedAction();
        else e->ignore();
        return;
    }
    // Anything else is the panel's business (dropped files).
    TCartPanel* P = FButton->CartPanel();
    // Files are welcome only if the panel has a handler for them; otherwise the pointer shows that
    // the drop is refused.
    if (P && P->OnDropFiles() && e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void TCartClient::dropEvent(QDropEvent* e) {
    // The source is looked up again, since it may have gone since the last drag move.
    if (TCartButton* src = DraggedButton(e->mimeData())) {
        if (src != FButton) {
            e->acceptProposedAction();
            FButton->PanelDragDrop(src);
        }
        return;
    }
    if (TCartPanel* P = FButton->CartPanel(); P && e->mimeData() && e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        // This client lies inside the panel: its point maps up to the panel.
        P->DropFiles(mapTo(P, e->position().toPoint()), e->mimeData()->urls());
    }
}

// ---------------------------------------------------------------------------------------
// TCartItem2

void TCartItem2::SetFN(const QString& value) {
    // The name is stored before the button changes state, because TCartButton::State reads it from
    // the item.
    TCartItem::SetFN(value);
    if (!Btn) return;
    // Clearing the name disables the cell and so stops its playback. A new name enables a disabled
    // cell, while a playing cell stays active and does not restart.
    if (value.isEmpty()) Btn->SetState(cbsDisabled);
    else if (Btn->StoredState() == cbsDisabled) Btn->SetState(cbsNormal);
    Btn->lbNotFound->hide();
    if (TCartPanel* P = Btn->CartPanel(); P && P->OnCartPanelChange) P->OnCartPanelChange(P);
}

void TCartItem2::SetTitle(const QString& value) {
    TCartItem::SetTitle(value);
    if (Btn) Btn->SetCaption(value);
}

void TCartItem2::SetLen(int value) {
    TCartItem::SetLen(value);
    // Shows the stored length at once; during playback TimerTick replaces it with the remaining
    // time.
    if (Btn && Btn->lbTime) Btn->lbTime->setText(hv_utils::FormatTimeTenths(value));
}

void TCartItem2::SetColor(TColor value) {
    TCartItem::SetColor(value);
    // The active and disabled looks have their own colours. A colour set meanwhile is kept in the
    // item and applied by SetState when the cell returns to normal.
    if (Btn && Btn->State() == cbsNormal) Btn->SetColor(value);
}

TColor TCartItem2::GetColor() const {
    // The button's colour counts only in the normal state, so the active or disabled colour is not
    // taken for the cart's own.
    if (Btn && Btn->State() == cbsNormal) return Btn->Color();
    return TCartItem::GetColor();
}

void TCartItem2::SetVolume(int value) {
    TCartItem::SetVolume(value);
    // Changes an engine that already exists; without one the stored volume is picked up by the
    // next Play.
    if (Btn && Btn->Engine()) Btn->Engine()->Preamp()->SetByIndex(TPreampValues::idxVolume, value);
}

void TCartItem2::SetFontColor(TColor value) {
    TCartItem::SetFontColor(value);
    if (Btn) Btn->SetFontColor(value);
}

void TCartItem2::SetLoop(bool value) {
    // The item keeps the setting. StopPlayback switches looping off only in the engine, so the
    // next Play loops again.
    TCartItem::SetLoop(value);
    if (Btn && Btn->Engine()) Btn->Engine()->SetLoop(value);
}

// ---------------------------------------------------------------------------------------
// TCartButton

TCartButton::TCartButton(QWidget* AParent) : QFrame(AParent) {
    hv_accessible::InstallFactory();
    setObjectName(QStringLiteral("CartButton"));
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    resize(hv_utils::ScaleDPI(40), hv_utils::ScaleDPI(57));
    // The callback holds a bare pointer to the button, so the destructor drops the timer before
    // anything the tick uses.
    FTimer = std::make_unique<platform::Timer>(50, [this] { TimerTick(); });
}

TCartButton::~TCartButton() {
    TOverlayManager* ov = Overlays();
    // The overlay leaves the list before the playlist volume is asked for below, so that the main
    // player slides to a level worked out without this cart.
    if (ov) ov->DelFromList(RefOverlay, true);
    RefOverlay = nullptr;
    TPlayback* mp = MainPlayer();
    if (mp && ov && mp->VolSliderStream()) {
        try {
            mp->VolSliderStream()->StartSlider(mp->GetStreamVolume(), ov->GetPlaylistVolume(), Prof().CPPlaylistFadeOut);
        } catch (const std::exception&) {
            // a player without its slider thread keeps its volume
        }
    }
    FTimer.reset();
    FreeEngine();
}

void TCartButton::FreeEngine() {
    // Can be called repeatedly: the pointer is cleared after the delete. The engine leaves the
    // shared list first, so CartEngines does not offer a deleted one.
    if (!FEngine) return;
    Engines().removeAll(FEngine);
    delete FEngine;
    FEngine = nullptr;
}

// Ends playback at once, with no fade-out, unlike StopPlayback. The timer is stopped first, so
// that no tick runs in between.
void TCartButton::FreePlayback() {
    if (FTimer) FTimer->stop();
    if (RefOverlay) {
        if (TOverlayManager* ov = Overlays()) ov->DelFromList(RefOverlay, true);
        RefOverlay = nullptr;
    }
    FreeEngine();
}

void TCartButton::CreateControls() {
    for (QObject* c : children())
        if (c->isWidgetType()) delete c;
    lbNum = lbName = lbTime = lbNotFound = nullptr;
    lbClient = nullptr;
    pbProgress = nullptr;
    const int s3 = hv_utils::ScaleDPI(3), s2 = hv_utils::ScaleDPI(2);

    lbNum = new QLabel(this);
    lbNum->setObjectName(QStringLiteral("lbNum"));
    QFont bold = font();
    bold.setBold(true);
    lbNum->setFont(bold);
    lbNum->setGeometry(s3, s2, width() - 2 * s3, lbNum->sizeHint().height());

    pbProgress = new THvProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->SetFrameSize(1);
    pbProgress->SetFrameColor(kProgressFrameColor);
    pbProgress->hide();

    lbTime = new QLabel(QStringLiteral("00:00"), this);
    lbTime->setObjectName(QStringLiteral("lbLen"));
    lbTime->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lbTime->move(s3, hv_utils::ScaleDPI(30));
    lbTime->adjustSize();

    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setGeometry(s3, hv_utils::ScaleDPI(15), hv_utils::ScaleDPI(34), hv_utils::ScaleDPI(24));
    lbName->setAlignment(Qt::AlignCenter);
    lbName->setWordWrap(true);

    lbNotFound = new QLabel(QStringLiteral("error"), this);
    lbNotFound->setObjectName(QStringLiteral("lbNotFound"));
    lbNotFound->setAlignment(Qt::AlignRight | Qt::AlignTop);
    hv_controls::SetTextColor(lbNotFound, clRed);
    lbNotFound->hide();

    // Created last and raised, so it lies over the labels and the progress bar and gets the mouse
    // before they do.
    lbClient = new TCartClient(this);
    lbClient->raise();

    FState = cbsNormal; // so that the state below is applied
    SetState(cbsDisabled);
    UpdateLayout();
}

void TCartButton::UpdateLayout() {
    // A resize can come before CreateControls has made the children; there is nothing to place
    // then.
    if (!lbTime || !pbProgress || !lbName) return;
    const int s1 = hv_utils::ScaleDPI(1), s2 = hv_utils::ScaleDPI(2), s3 = hv_utils::ScaleDPI(3);
    const int W = width(), H = height();
    lbNum->setGeometry(s3, s2, std::max(0, W - 2 * s3), lbNum->sizeHint().height());
    lbNotFound->setGeometry(0, s2, std::max(0, W - s3), lbNotFound->sizeHint().height());
    lbTime->adjustSize();
    // Placed from the bottom up. For a cell 80 by 60, unscaled, with labels 13 high: the time
    // starts at 60 - 13 - 3 = 44, and the progress bar behind it is 18 high and starts at 42.
    lbTime->move(s3, H - lbTime->height() - s3);
    const int pbH = hv_utils::ScaleDPI(5) + lbTime->height();
    pbProgress->setGeometry(s1, H - pbH, std::max(0, W - 2 * s1), pbH);
    // QRect's bottom is the last row inside, hence the + 1. With the same sizes the number ends at
    // row 14, the name starts at 17 and its height is 44 - 13 - 4 = 27, which reaches exactly to
    // the time.
    const int top = lbNum->geometry().bottom() + 1 + s2;
    lbName->setGeometry(s3, top, std::max(0, W - 2 * s3), std::max(0, lbTime->y() - lbNum->height() - s2 - s2));
    lbClient->setGeometry(0, 0, W, H);
    lbClient->raise();
}

void TCartButton::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    UpdateLayout();
}

void TCartButton::ChangeFont(const QFont& AFont) {
    for (QLabel* L : {lbNum, lbName, lbTime, lbNotFound}) {
        if (!L) continue;
        QFont f = AFont;
        // The number stays bold whatever font is chosen, as CreateControls made it.
        if (L == lbNum) f.setBold(true);
        L->setFont(f);
    }
    // Label heights follow the font, so the positions have to be worked out again.
    UpdateLayout();
}

void TCartButton::SetIndex(int AValue) {
    FIdx = AValue;
    // The index counts from 0 and the hot keys from 1: cell 0 shows "1", cell 9 shows "0" and cell
    // 10 shows "A". From cell 36 on the label is empty.
    if (lbNum) lbNum->setText(HvCartPanel::HotKeyChar(AValue + 1));
}

// Looks the item up at each call, so the button holds no pointer that a rebuilt collection could
// leave stale. Gives null outside a panel or when the index has no item.
TCartItem2* TCartButton::CartItem() const {
    TCartPanel* P = CartPanel();
    if (!P || FIdx < 0 || FIdx >= P->Items()->Count()) return nullptr;
    return P->Items()->Items(FIdx);
}

TCartPanel* TCartButton::CartPanel() const { return qobject_cast<TCartPanel*>(parentWidget()); }

TCartButtonState TCartButton::State() const {
    const TCartItem2* it = CartItem();
    // An empty file name outranks FState, so a cell without a file counts as disabled whatever was
    // stored.
    if (!it || it->FN().isEmpty()) return cbsDisabled;
    return FState;
}

void TCartButton::SetColor(TColor AValue) { ApplyColor(AValue); }

void TCartButton::ApplyColor(TColor AColor) {
    FColor = AColor;
    hv_controls::SetBackgroundColor(this, AColor);
}

void TCartButton::SetState(TCartButtonState AValue) {
    // Asking an active cell to become active means stop; this is how a second click ends playback.
    // Any other request for the current state returns without callbacks.
    if (AValue == cbsActive && FState == cbsActive) AValue = cbsNormal;
    else if (AValue == FState) return;
    if (pbProgress) pbProgress->setVisible(AValue == cbsActive);
    TCartItem2* it = CartItem();
    switch (AValue) {
    case cbsNormal:
        // The qualified call reads the colour stored in the item, past the override that may
        // answer with the button's colour.
        ApplyColor(it ? it->TCartItem::GetColor() : TColor(12639424));
        if (lbNum) lbNum->setEnabled(true);
        if (pbProgress) pbProgress->setEnabled(true);
        StopPlayback();
        break;
    case cbsActive: {
        TCartPanel* P = CartPanel();
        const TColor ac = P ? P->ActiveColor : clLime;
        ApplyColor(ac);
        if (pbProgress) {
            pbProgress->SetProgressColor(ac);
            pbProgress->SetFrameColor(ac);
            pbProgress->SetBackColor(kProgressBackColor);
            pbProgress->setEnabled(true);
        }
        if (lbNum) lbNum->setEnabled(true);
        // Runs while FState still holds the old state. If no engine results, the cell still
        // becomes active below and the first timer tick returns it to normal.
        Play();
        break;
    }
    case cbsDisabled: {
        TColor c = kDisabledColor;
        // The handler receives the default colour and may replace it.
        if (TCartPanel* P = CartPanel(); P && P->OnGetColors) P->OnGetColors(c);
        ApplyColor(c);
        if (lbNum) lbNum->setEnabled(false);
        if (pbProgress) pbProgress->setEnabled(false);
        StopPlayback();
        break;
    }
    }
    FState = AValue;
    // The event is built only when an assistive tool is listening. It names the state that
    // changed, not its new value.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.pressed = true;
        QAccessibleStateChangeEvent e(this, changed);
        QAccessible::updateAccessibility(&e);
    }
    // Comes last, so a handler that asks for the state gets the new one.
    if (TCartPanel* P = CartPanel(); P && P->OnCellStateChange) P->OnCellStateChange(P, FIdx, AValue);
}

void TCartButton::SetCaption(const QString& AValue) {
    // Kept as given for AccName; only the label gets the copy with doubled ampersands.
    FCaption = AValue;
    if (lbName) {
        QString t = AValue;
        t.replace(QLatin1Char('&'), QStringLiteral("&&"));
        lbName->setText(t);
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
}

QString TCartButton::AccName() const {
    if (!FCaption.isEmpty()) return FCaption;
    // An empty cell by its hot-key character, past those by its number.
    if (lbNum && !lbNum->text().isEmpty()) return lbNum->text();
    return QString::number(FIdx + 1);
}

bool TCartButton::Playing() const { return FEngine && FEngine->PlaybackState() == psPlay; }

void TCartButton::SetFontColor(TColor AValue) {
    FFontColor = AValue;
    // The cart's colour for its texts while enabled (clNone: the button's own); a disabled
    // number (an empty cell) keeps the disabled look it had before any cart was assigned.
    for (QLabel* L : {lbNum, lbName, lbTime}) {
        if (!L) continue;
        QPalette p = L->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            p.setColor(g, QPalette::WindowText,
                       AValue == clNone ? palette().color(g, QPalette::WindowText) : hv_controls::ToQColor(AValue));
        L->setPalette(p);
    }
}

void TCartButton::ShowLen(qint64 AMs) {
    if (lbTime) {
        lbTime->setText(hv_utils::FormatTimeTenths(AMs));
        // The label was sized for its earlier text, and a longer time would be cut off.
        lbTime->adjustSize();
    }
}

bool TCartButton::TimerEnabled() const { return FTimer && FTimer->enabled(); }

void TCartButton::Play(const QString& ATestFN) {
    // A button has at most one engine. One that is still fading out from an earlier stop is cut
    // off here.
    FreeEngine();
    TCartItem2* it = CartItem();
    // A test name takes precedence over the cell's own file, and with it the code also works where
    // there is no item.
    QString fn = !ATestFN.isEmpty() ? ATestFN : (it ? it->FN() : QString());
    TCartPanel* P = CartPanel();
    // This name is a command and not a file: it returns the other active cells to normal. No
    // engine is made, so this cell goes back to normal on the next tick.
    if (fn.compare(QLatin1String("stopall"), Qt::CaseInsensitive) == 0) {
        if (P)
            for (int i = 0; i < P->Items()->Count(); ++i)
                if (TCartButton* B = P->Button(i); B && B != this && B->State() == cbsActive) B->SetState(cbsNormal);
    } else {
        bool skip = false;
        // The handler can refuse playback by setting skip; the cell then returns to normal on the
        // first tick.
        if (P && P->OnPlay) P->OnPlay(this, fn, skip);
        if (!skip) {
            InitCartMixer(FMixer);
            TPlayback* mp = MainPlayer();
            // Without a mixer or a main player there is no engine and no message; the timer again
            // resets the cell.
            if (FMixer != quint32(-1) && mp && mp->StreamManager()) {
                try {
                    FEngine = mp->StreamManager()->NewSimpleStream(fn, FMixer, {});
                } catch (const std::exception&) {
                    FEngine = nullptr;
                }
                if (FEngine) {
                    Engines().append(FEngine);
                    const TProfile& prof = Prof();
                    // Starts from an empty entry, so nothing read for the previous track survives.
                    PlayingT = TPlaylistEntry();
                    PlayingT.Filename = fn;
                    playlist_services::ReadTrackInfo(fn, PlayingT, 1);
                    FEngine->ScanTrack(PlayingT, prof.CPGapKiller);
                    // The delay applies only if the main player is playing at this moment.
                    if (mp->GetPlaybackState() == psPlay) FEngine->SetStartDelay(prof.CPDelayStart);
                    TPreampValues* pre = FEngine->Preamp();
                    pre->SetByIndex(TPreampValues::idxTagLevel, PlayingT.Level);
                    // Without an item, full volume of 100 is used.
                    pre->SetByIndex(TPreampValues::idxVolume, it ? it->Volume() : 100);
                    pre->SetByIndex(TPreampValues::idxGain, mp->GetStreamGain());
                    quint32 err = FEngine->ErrorCode();
                    if (err == 0) {
                        if (lbNotFound) lbNotFound->hide();
                        if (prof.CPFadeIn > 0) FEngine->SetTimeMark(tmFadeIn, prof.CPFadeIn);
                        const bool loop = it && it->Loop();
                        // A looped cart has no end to fade at, so it gets no fade-out marks.
                        if (!loop) {
                            const qint32 L = FEngine->GetPlaybackLen();
                            const qint32 C = FEngine->GetTimeMark(tmCueOut);
                            // C caps both marks. With CPFadeOut 2000, L 180000 and C 178000 they
                            // become 4000 and 2000; for a short track with L and C both 1500 the
                            // two are cut to 1500.
                            FEngine->SetTimeMark(tmFadeOut, std::min(prof.CPFadeOut + L - C, C));
                            FEngine->SetTimeMark(tmFadeOutDuration, std::min(prof.CPFadeOut, C));
                        }
                        FEngine->SetLoop(loop);
                        try {
                            FEngine->Play();
                        } catch (const EAudioException& e) {
                            // An exception without a code becomes -1, because 0 would pass for
                            // success below.
                            err = quint32(e.ErrCode() ? e.ErrCode() : -1);
                        }
                        if (err == 0 && pbProgress) {
                            pbProgress->SetMax(FEngine->GetPlaybackLen());
                            pbProgress->GotoMax();
                        }
                    }
                    if (err != 0) {
                        if (lbNotFound) lbNotFound->show();
                        ui::service().messageBox(QStringLiteral("Unable to play! Error code =  %1 (%2).")
                                                     .arg(qint32(err))
                                                     .arg(hv_utils::GetErrorText(int(err), false)),
                                                 QStringLiteral("Error"), ui::MB_ICONERROR);
                        // With the engine gone, the first tick finds none and returns the cell to
                        // normal.
                        FreeEngine();
                    }
                }
            }
        }
    }
    // Started on every path, also after a refusal, an error or stopall, because the tick is what
    // takes such a cell out of the active state.
    FTimer->start();
}

void TCartButton::TimerTick() {
    if (State() != cbsActive) return;
    TCartItem2* it = CartItem();
    const bool loop = it && it->Loop();
    // Covers both the end of a track and a start that failed. A looped cart that is briefly not
    // playing stays active.
    if (!FEngine || (FEngine->PlaybackState() != psPlay && !loop)) {
        // This also stops the timer, through StopPlayback. The engine is freed only afterwards,
        // since StopPlayback still uses it.
        SetState(cbsNormal);
        ShowLen(it ? it->Len() : 0);
        FreeEngine();
        return;
    }
    if (it && it->Len() > 0 && FEngine) {
        const qint64 P = FEngine->GetPlaybackPos(), L = FEngine->GetPlaybackLen();
        // Shows the time left: a length of 180000 at position 60000 shows 120000 ms. The bar is
        // given the position itself.
        ShowLen(L - P);
        if (pbProgress) {
            if (P > 0) pbProgress->SetPos(P);
            else if (L - P <= 0) pbProgress->hide();
        }
    }
}

// Stops the sound but keeps the engine, so that a fade-out can still be heard. The next Play,
// FreePlayback or the destructor frees it.
void TCartButton::StopPlayback() {
    if (FTimer) FTimer->stop();
    if (FEngine) {
        // Otherwise a looped cart could start over instead of ending.
        FEngine->SetLoop(false);
        const int fade = Prof().CPFadeOut;
        // Fades only something that is playing and only if the profile asks for it; with CPFadeOut
        // at 0 the engine stops at once.
        if (FEngine->PlaybackState() == psPlay && fade > 0) {
            FEngine->SetTimeMark(tmFadeOutDuration, fade);
            FEngine->FadeOut();
        } else {
            FEngine->Stop();
        }
    }
    const TCartItem2* it = CartItem();
    ShowLen(it ? it->Len() : 0);
}

// Only notes where the press began. Playback waits for the release, because the press may still
// turn into a drag.
void TCartButton::PanelMouseDown(Qt::MouseButton, QPoint APos) {
    FMousePos = APos;
    FMouseDown = true;
}

void TCartButton::PanelMouseLeave() { FMouseDown = false; }

void TCartButton::PanelMouseMove(Qt::MouseButtons AButtons, QPoint APos) {
    if (!(AButtons & Qt::LeftButton) || !FMouseDown) return;
    // With Qt's default distance of 10 the limit is 15, so a move of 16 pixels along either axis
    // starts a drag. The extra margin lets a slightly shaky click still count as a click.
    const int limit = QApplication::startDragDistance() + 5;
    if (std::abs(APos.x() - FMousePos.x()) > limit || std::abs(APos.y() - FMousePos.y()) > limit) {
        if (!FDragging && State() != cbsDisabled) StartDrag();
        // One press gives at most one drag; further moves are ignored until the next press.
        FMouseDown = false;
    }
}

void TCartButton::StartDrag() {
    auto* data = new QMimeData;
    data->setData(QLatin1String(HvCartPanel::kCartButtonMime), DragData(this));
    // Set while the drag runs its own event loop, so that PanelMouseUp does not take a release in
    // that time for a click.
    FDragging = true;
    if (DragRunner()) {
        DragRunner()(this, data);
        // The runner only borrows the data. In the other branch QDrag takes it over, so it is not
        // deleted there.
        delete data;
    } else {
        auto* drag = new QDrag(lbClient ? static_cast<QWidget*>(lbClient) : this);
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
    }
    FDragging = false;
}

void TCartButton::PanelMouseUp(Qt::MouseButton AButton) {
    // An earlier press is not required, which lets ProcessHotKey call this directly.
    FMouseDown = false;
    if (FDragging) return;
    TCartPanel* P = CartPanel();
    if (AButton == Qt::LeftButton && State() != cbsDisabled) {
        // Starts a stopped cell and stops a playing one, by the toggle in SetState.
        SetState(cbsActive);
        // The others are stopped after this cell has started, and also when the click has just
        // stopped it.
        if (P && P->OneAtATime)
            for (int i = 0; i < P->Items()->Count(); ++i)
                if (TCartButton* B = P->Button(i); B && B != this && B->State() == cbsActive) B->SetState(cbsNormal);
    }
    if (P) {
        // Runs for disabled cells and other mouse buttons too, so an empty cell can be selected
        // and can raise OnCellClick.
        P->SetActiveCellIdx(FIdx);
        if (P->OnCellClick) P->OnCellClick(P, FIdx, hv_controls::ButtonOf(AButton));
    }
}

// This button is the target and ASource the one dragged; their contents change places, also
// between two panels.
void TCartButton::PanelDragDrop(TCartButton* ASource) {
    if (!ASource || ASource == this) return;
    TCartPanel* P = CartPanel();
    if (P && P->OnButtonDragDrop) {
        // Starts as a refusal: a handler has to allow the swap, while without a handler it goes
        // ahead.
        bool allow = false;
        P->OnButtonDragDrop(allow);
        if (!allow) return;
    }
    TCartPanel* SP = ASource->CartPanel();
    if (!P || !SP) return;
    // Both cells are stopped first, as a playing engine belongs to the contents that are about to
    // move.
    if (State() == cbsActive) SetState(cbsNormal);
    if (ASource->State() == cbsActive) ASource->SetState(cbsNormal);
    TCartItem2* a = CartItem();
    TCartItem2* b = ASource->CartItem();
    if (!a || !b) return;
    // Holds the target's contents while they are overwritten. It is a plain item without a button,
    // so filling it changes nothing on screen.
    TCartItem copy;
    copy.Assign(a);
    a->Assign(b);
    b->Assign(&copy);
}

// ---------------------------------------------------------------------------------------
// TCartPanel

TCartPanel::TCartPanel(QWidget* AParent) : QFrame(AParent), FItems(new TCartItemsColl2(this)) {
    setObjectName(QStringLiteral("CartPanel"));
    FItems->CartPanel = this;
    setAutoFillBackground(true);
    Panels().append(this);
    RecreatePanels();
}

TCartPanel::~TCartPanel() {
    Panels().removeAll(this);
    // The buttons go first, while the items they read still exist.
    for (TCartButton* B : FButtons) delete B;
    FButtons.clear();
}

void TCartPanel::SetRowCount(int AValue) {
    FRowCount = std::max(0, AValue);
    RecreatePanels();
}

void TCartPanel::SetColCount(int AValue) {
    FColCount = std::max(0, AValue);
    RecreatePanels();
}

// Sets both sizes with a single rebuild. The rebuild empties the cells; ResizeGrid is the way to
// keep their contents.
void TCartPanel::SetSize(int ACols, int ARows) {
    FColCount = std::max(0, ACols);
    FRowCount = std::max(0, ARows);
    RecreatePanels();
}

// Null for an index out of range, which FreeAllPlayback uses as the end of its loop.
TCartButton* TCartPanel::Button(int AIdx) const {
    return AIdx >= 0 && AIdx < FButtons.size() ? FButtons.at(AIdx) : nullptr;
}

void TCartPanel::SetHotKeyBase(int AValue) {
    // A base belongs to one panel at a time: another panel that holds AValue falls back to 0
    // before this one takes it.
    for (TCartPanel* P : Panels())
        if (P->FHotKeyBase == AValue) P->FHotKeyBase = 0;
    FHotKeyBase = AValue;
}

void TCartPanel::RecreatePanels() {
    // While updates are held back, the old buttons and items stay in place.
    if (FUpdateCount > 0) return;
    // The list is emptied before the buttons are deleted, so Button gives null to anyone who asks
    // while they go down.
    const QList<TCartButton*> old = FButtons;
    FButtons.clear();
    for (TCartButton* B : old) delete B;
    FItems->Clear();
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c) {
            // The item has to exist before the button's controls, because CreateControls sets a
            // state and that looks up the item.
            TCartItem2* it = FItems->Add();
            auto* B = new TCartButton(this);
            FButtons.append(B);
            // Set twice: here so that the state change in CreateControls reports the right cell,
            // and again afterwards because only then is there a label to show the hot key. Row 1,
            // column 2 of a 3 column grid is cell 5.
            B->SetIndex(r * FColCount + c);
            B->CreateControls();
            B->SetIndex(r * FColCount + c);
            it->Btn = B;
            B->show();
        }
    DoLayout();
}

void TCartPanel::DoLayout() {
    if (FColCount <= 0 || FRowCount <= 0) return;
    const int W = width(), H = height();
    // Whole pixels per cell, with the remainder going to the last column and row. At width 100 and
    // 3 columns the first two are 32 wide with a gap of 1, and the last gets 100 - 66 = 34.
    const int cw = W / FColCount, ch = H / FRowCount;
    for (int i = 0; i < FButtons.size(); ++i) {
        const int col = i % FColCount, row = i / FColCount;
        const int w = col == FColCount - 1 ? W - cw * (FColCount - 1) : cw - 1;
        const int h = row == FRowCount - 1 ? H - ch * (FRowCount - 1) : ch - 1;
        FButtons[i]->setGeometry(cw * col, ch * row, std::max(0, w), std::max(0, h));
    }
}

void TCartPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    DoLayout();
}

void TCartPanel::ResizeGrid(int C, int R) {
    C = std::max(0, C);
    R = std::max(0, R);
    // Holds the contents during the rebuild, since SetSize clears the items. Its items have no
    // buttons.
    TCartItemsColl tmp;
    for (int r = 0; r < FRowCount; ++r) {
        for (int c = 0; c < FColCount; ++c) {
            // Copies row by row, so a cell keeps its row and column and not its index: growing
            // from 2 to 3 columns moves the second row's first cell from index 2 to 3. Columns
            // past the new width are dropped.
            if (c >= C) continue;
            tmp.Add()->Assign(FItems->Items(r * FColCount + c));
        }
        for (int k = FColCount; k < C; ++k) tmp.Add();
    }
    SetSize(C, R);
    // Tmp still has the old number of rows. Fewer rows cut off its end, and more rows leave the
    // new cells empty.
    const int n = std::min(FItems->Count(), tmp.Count());
    for (int i = 0; i < n; ++i) FItems->Items(i)->Assign(tmp.Items(i));
}

int TCartPanel::CellIdxFromPos(QPoint APos) const {
    if (FColCount <= 0 || FRowCount <= 0 || width() <= 0 || height() <= 0) return -1;
    // Outside the panel is outside every cell (a point right of the last column is not a
    // cell of the next row).
    if (APos.x() < 0 || APos.y() < 0 || APos.x() >= width() || APos.y() >= height()) return -1;
    // With 3 by 2 cells on a panel of 90 by 60, the point 65, 40 is in column 2 and row 1, which
    // gives index 5.
    const int col = int(std::trunc(APos.x() / (double(width()) / FColCount)));
    const int row = int(std::trunc(APos.y() / (double(height()) / FRowCount)));
    const int idx = row * FColCount + col;
    return idx < FColCount * FRowCount ? idx : -1;
}

int TCartPanel::CellIdxFromMousePos() const { return CellIdxFromPos(mapFromGlobal(QCursor::pos())); }

void TCartPanel::ProcessHotKey(int AKey) {
    QString ch;
    if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9) ch = QChar(u'0' + (AKey - Qt::Key_0));
    else if (AKey >= Qt::Key_A && AKey <= Qt::Key_Z) ch = QChar(u'A' + (AKey - Qt::Key_A));
    if (ch.isEmpty()) return;
    for (int i = 0; i < FButtons.size(); ++i) {
        TCartButton* B = FButtons[i];
        // Compares with the number shown on the cell, then acts as a left click, so the toggle,
        // OneAtATime and the click callback behave the same.
        if (B->lbNum && B->lbNum->text() == ch && B->State() != cbsDisabled) B->PanelMouseUp(Qt::LeftButton);
    }
}

void TCartPanel::ChangeFont(const QFont& AFont) {
    for (TCartButton* B : FButtons) B->ChangeFont(AFont);
}

void TCartPanel::UpdateLayout() {
    for (TCartButton* B : FButtons) B->UpdateLayout();
}

void TCartPanel::SetOnDropFiles(TCellPanelDropFilesNotify AValue) {
    FOnDropFiles = std::move(AValue);
    // Clearing the handler also turns drops off for the panel.
    setAcceptDrops(bool(FOnDropFiles));
}

void TCartPanel::DropFiles(QPoint APos, const QList<QUrl>& AUrls) {
    QStringList names;
    for (const QUrl& u : AUrls)
        if (u.isLocalFile()) names << u.toLocalFile();
    const int idx = CellIdxFromPos(APos);
    if (FOnDropFiles && !names.isEmpty() && idx >= 0) FOnDropFiles(this, idx, names);
}

bool TCartPanel::AcceptsDrag(const QDropEvent* e) const {
    // A drag with URLs is judged by the file handler alone; OnDragOver is asked only about other
    // data, and without it such a drag is refused.
    if (e->mimeData()->hasUrls()) return bool(FOnDropFiles);
    return OnDragOver && OnDragOver(e->source(), e->mimeData());
}

void TCartPanel::dragEnterEvent(QDragEnterEvent* e) {
    if (AcceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void TCartPanel::dragMoveEvent(QDragMoveEvent* e) {
    if (AcceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void TCartPanel::dropEvent(QDropEvent* e) {
    // Tested again, as the handlers may have changed since the drag came in.
    if (!AcceptsDrag(e)) return;
    e->acceptProposedAction();
    if (e->mimeData()->hasUrls()) DropFiles(e->position().toPoint(), e->mimeData()->urls());
    else if (OnDragDrop) OnDragDrop(e->source(), e->mimeData(), e->position().toPoint());
}

// ---------------------------------------------------------------------------------------

namespace HvCartPanel {

TCartPanelHost& Host() { return HostRef(); }
void ResetHost() { HostRef() = TCartPanelHost(); }
TPlayback* HostMainPlayer() { return MainPlayer(); }
TOverlayManager* HostOverlays() { return Overlays(); }
// May be null, unlike the profile used inside this module, which falls back to defaults.
TProfile* HostProfile() { return HostRef().Profile ? HostRef().Profile() : com_settings::CurrentProfile(); }
const QList<TCartPanel*>& CartPanels() { return Panels(); }
const QList<TPlaybackEngine*>& CartEngines() { return Engines(); }

void FreeAllPlayback() {
    // Works on buttons and not on CartEngines, because FreePlayback also has to remove the
    // overlay, and FreeEngine changes that list as it goes.
    for (TCartPanel* P : Panels())
        for (int i = 0; TCartButton* B = P->Button(i); ++i) B->FreePlayback();
}

void SetDragRunner(TDragRunner ARunner) { DragRunner() = std::move(ARunner); }

// Counts from 1: 1 to 9 give the digits, 10 gives "0", 11 gives "A" and 36 gives "Z". Anything
// else gives an empty string, which ProcessHotKey cannot match.
QString HotKeyChar(int AIndex) {
    if (AIndex >= 1 && AIndex <= 9) return QString(QChar(u'0' + AIndex));
    if (AIndex == 10) return QStringLiteral("0");
    if (AIndex >= 11 && AIndex <= 36) return QString(QChar(u'A' + (AIndex - 11)));
    return QString();
}

void SaveCartWall(const QString& FN, TCartPanel* Panel) {
    if (!Panel) return;
    TProfile prof;
    // The lists are emptied so that nothing a new profile may bring along gets into the file; the
    // one set added below is the wall.
    prof.CartPanelSet()->Clear();
    prof.FileTypes()->Clear();
    prof.PlaylistTabs()->Clear();
    prof.HotKeys()->Clear();
    TCartPanelSetItem* set = prof.CartPanelSet()->Add();
    set->Caption.clear();
    set->Cols = Panel->ColCount();
    set->Rows = Panel->RowCount();
    set->CartItems()->Clear();
    // Saved in cell order, row by row, which LoadCartWall relies on when it assigns by index.
    for (int i = 0; i < Panel->Items()->Count(); ++i) set->CartItems()->Add()->Assign(Panel->Items()->Items(i));
    prof.Save(FN, false);
}

void LoadCartWall(const QString& FN, TCartPanel* Panel) {
    if (!Panel) return;
    TProfile prof;
    prof.Read(FN);
    const TCartPanelSet* sets = prof.CartPanelSet();
    const QString notCart = QStringLiteral("\"%1\" is not a cart-wall file.").arg(FN);
    // Both checks come before SetSize, so a rejected file leaves the panel as it was.
    if (sets->Count() == 0) throw ECartWallError(notCart.toStdString());
    const TCartPanelSetItem* set = sets->Items(0);
    // From 1 to 20 columns and rows are accepted, which also keeps a damaged file from asking for
    // a huge grid.
    if (set->Cols < 1 || set->Cols > 20 || set->Rows < 1 || set->Rows > 20) throw ECartWallError(notCart.toStdString());
    Panel->SetSize(set->Cols, set->Rows);
    // A 4 by 4 wall with 10 stored items leaves the last 6 cells empty; items beyond the grid are
    // ignored.
    const int n = std::min(set->CartItems()->Count(), Panel->Items()->Count());
    for (int i = 0; i < n; ++i) Panel->Items()->Items(i)->Assign(set->CartItems()->Items(i));
    // SetSize has made new labels, so the font has to be set again. It comes from the profile in
    // use, not from the loaded file.
    Panel->ChangeFont(hv_utils::FontFromDesc(Prof().CartWallFont));
}

} // namespace HvCartPanel
