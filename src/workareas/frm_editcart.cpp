/*
 * Modal editor for one cart: its file or command, name, colours and volumes, with a pre-listen
 * button. Execute sets the cart and runs the dialog; the first showEvent translates the form and
 * copies the cart into the controls. Edits stay in the dialog until OK, when StoreToCart writes
 * them back. Pre-listening has its own mixer and stream: btPrelistenClick creates them, the timer
 * shows the position and notices the end, and StopPrelisten releases both. Every way of closing
 * goes through done, which stops the sound and keeps the custom colours in the profile.
 */
#include "frm_editcart.h"

#include "HvAccessibleControls.h"
#include "HvCartPanel.h"
#include "HvControlTypes.h"
#include "audio_levels.h"
#include "audio_playback.h"
#include "audio_playback_engines.h"
#include "audio_playback_player.h"
#include "timer.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "com_settings_profile.h"
#include "cv_utils_playable.h"
#include "dm_player.h"
#include "frm_teaser.h"
#include "funcs_bass.h"
#include "hv_colordialog.h"
#include "hv_inifile.h"
#include "hv_utils_dpi.h"
#include "hv_utils_items.h"
#include "hv_utils_text.h"
#include "sound.h"
#include "ui_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace frm_editcart {

// One set of hooks for the whole program, made at the first call. A hook may be empty, so the code
// here tests it before calling it.
TEditCartHost& Host() {
    static TEditCartHost host;
    return host;
}

// Overwrites the object in place, so references obtained from Host() stay valid while the hooks
// set earlier are dropped.
void ResetHost() { Host() = TEditCartHost(); }

} // namespace frm_editcart

namespace {

using frm_editcart::Host;

// The order is fixed: the index is the case number in Edit1Select and the number in the language
// keys Item0 to Item3. A new entry also needs a higher loop bound in showEvent.
const char* const kGenerators[] = {"Time Announcement", "Text-to-Speech", "Teaser", "Stop cartwall"};

// Both bars run from 0 to 100, because FillFromCart and StoreToCart pass the cart's volumes to and
// from them without scaling.
THvTrackBar* VolumeBar(QWidget* AParent, const char* AName) {
    auto* bar = new THvTrackBar(AParent);
    bar->setObjectName(QLatin1String(AName));
    bar->setOrientation(Qt::Horizontal);
    bar->SetMin(0);
    bar->SetMax(100);
    bar->setPageStep(10);
    bar->SetPosition(100);
    bar->setMinimumWidth(hv_utils::ScaleDPI(160));
    return bar;
}

} // namespace

TfrmEditCart::TfrmEditCart(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("frmEditCart"));
    setWindowTitle(QStringLiteral("Edit Cart"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    auto* grid = new QGridLayout;
    int row = 0;
    // Puts the label into the current row, which it sees by reference. It therefore has to be
    // called before the row++ that places the control beside it.
    auto caption = [&](const char* AName, const QString& AText, QWidget* ABuddy) {
        auto* l = new QLabel(AText, this);
        l->setObjectName(QLatin1String(AName));
        l->setBuddy(ABuddy);
        grid->addWidget(l, row, 0);
        return l;
    };

    Edit1 = new QComboBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    // Return in the box must not add the typed text to the list, which holds just the generators
    // that Edit1Select knows by index.
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    for (const char* g : kGenerators) Edit1->addItem(QLatin1String(g));
    Edit1->setMinimumWidth(hv_utils::ScaleDPI(260));
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(QStringLiteral("Browse"));
    Button1->setFixedWidth(hv_utils::ScaleDPI(30));
    caption("Label1", QStringLiteral("File / command:"), Edit1);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(Button1);
    grid->addLayout(fileRow, row++, 1);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    caption("Label2", QStringLiteral("Name:"), Edit2);
    grid->addWidget(Edit2, row++, 1);

    Panel1 = new QLabel(QStringLiteral("Text"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFixedHeight(hv_utils::ScaleDPI(28));
    // A label takes no focus by default; with it the colour menu can be opened from the keyboard
    // through eventFilter.
    Panel1->setFocusPolicy(Qt::StrongFocus);
    Panel1->setAccessibleName(QStringLiteral("Colors"));
    Panel1->installEventFilter(this);
    caption("Label3", QStringLiteral("Colors:"), Panel1);
    grid->addWidget(Panel1, row++, 1);
    pmColor = new QMenu(this);
    pmColor->setObjectName(QStringLiteral("pmColor"));
    QAction* textColor = pmColor->addAction(QStringLiteral("Text color"));
    textColor->setObjectName(QStringLiteral("Textcolor1"));
    QAction* backColor = pmColor->addAction(QStringLiteral("Background color"));
    backColor->setObjectName(QStringLiteral("Backgroundcolor1"));
    connect(textColor, &QAction::triggered, this, [this] { PickColor(true); });
    connect(backColor, &QAction::triggered, this, [this] { PickColor(false); });

    tbVol = VolumeBar(this, "tbVol");
    tbVol->setAccessibleName(QStringLiteral("Volume"));
    caption("Label4", QStringLiteral("Volume:"), tbVol);
    grid->addWidget(tbVol, row++, 1);

    chPlaylistVolume = new QCheckBox(QStringLiteral("Playlist volume"), this);
    chPlaylistVolume->setObjectName(QStringLiteral("chPlaylistVolume"));
    tbPlaylistVol = VolumeBar(this, "tbPlaylistVol");
    tbPlaylistVol->setAccessibleName(QStringLiteral("Playlist volume"));
    tbPlaylistVol->setEnabled(false);
    grid->addWidget(chPlaylistVolume, row, 0);
    grid->addWidget(tbPlaylistVol, row++, 1);
    for (THvTrackBar* bar : {tbVol, tbPlaylistVol}) bar->installEventFilter(this);

    btPrelisten = new QPushButton(QStringLiteral("Prelisten"), this);
    btPrelisten->setObjectName(QStringLiteral("btPrelisten"));
    btPrelisten->setCheckable(false);
    lbElapsed = new QLabel(this);
    lbElapsed->setObjectName(QStringLiteral("lbElapsed"));
    lbElapsed->hide();
    auto* prelistenRow = new QHBoxLayout;
    prelistenRow->addWidget(btPrelisten);
    prelistenRow->addWidget(lbElapsed);
    prelistenRow->addStretch(1);

    // The hint belongs to no layout. ShowBarHint sizes and places it over the other controls.
    lbHint = new QLabel(this);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    lbHint->setFrameShape(QFrame::Box);
    lbHint->setAutoFillBackground(true);
    lbHint->setAlignment(Qt::AlignCenter);
    lbHint->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btOK = buttons->button(QDialogButtonBox::Ok);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = buttons->button(QDialogButtonBox::Cancel);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // This is the one path that writes to the cart; Cancel goes straight to reject.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        StoreToCart();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(prelistenRow);
    main->addWidget(buttons);
    // Ties the window to the size its contents ask for, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // textEdited reports typing, not text set by the program or by a choice from the list.
    // FFileText thus still holds the former text when a generator is picked, and Edit1Select can
    // put it back.
    connect(Edit1->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { FFileText = t; });
    // activated fires on a user's choice, even of the entry already current, so the same generator
    // can be run twice in a row.
    connect(Edit1, &QComboBox::activated, this, [this](int i) { Edit1Select(i); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(chPlaylistVolume, &QCheckBox::toggled, tbPlaylistVol, &QWidget::setEnabled);
    // Moves the volume of a running pre-listen at once. Without a stream nothing happens here, and
    // btPrelistenClick applies the position at the start.
    connect(tbVol, &QSlider::valueChanged, this, [this](int v) {
        if (FPlayer) FPlayer->Preamp()->SetByIndex(TPreampValues::idxVolume, v);
    });
    connect(btPrelisten, &QPushButton::clicked, this, [this] { btPrelistenClick(); });
    tmrPlayback = std::make_unique<platform::Timer>(100, [this] { tmrPlaybackTimer(); });
    tmrPlayback->setEnabled(false);

    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Edit2);
    setTabOrder(Edit2, Panel1);
    setTabOrder(Panel1, tbVol);
    setTabOrder(tbVol, chPlaylistVolume);
    setTabOrder(chPlaylistVolume, tbPlaylistVol);
    setTabOrder(tbPlaylistVol, btPrelisten);
}

// Normally done has stopped the sound already; a second StopPrelisten finds no stream and no mixer
// and changes nothing.
TfrmEditCart::~TfrmEditCart() { StopPrelisten(); }

// The cart must be set before exec, because showEvent fills the controls from it, and it must
// outlive the dialog, which keeps the bare pointer. Without a centre control the dialog has no
// parent and is not moved.
bool TfrmEditCart::Execute(TCartItem2* ACartItem, QWidget* ACenterControl) {
    TfrmEditCart dlg(ACenterControl ? ACenterControl->window() : nullptr);
    dlg.CartItem = ACartItem;
    dlg.CenterControl = ACenterControl;
    return dlg.exec() == QDialog::Accepted;
}

TProfile* TfrmEditCart::Profile() const {
    return HvCartPanel::HostProfile();
}

bool TfrmEditCart::TimerEnabled() const { return tmrPlayback->enabled(); }

// Takes milliseconds, drops the fraction of a second and counts negative values as 0. 65400 gives
// "01:05"; from one hour on the hours are added, so 3725000 gives "1:02:05".
QString TfrmEditCart::FormatElapsed(qint64 AMs) {
    const qint64 sec = std::max<qint64>(AMs, 0) / 1000;
    if (sec >= 3600)
        return QString::asprintf("%d:%.2d:%.2d", int(sec / 3600), int(sec / 60 % 60), int(sec % 60));
    return QString::asprintf("%.2d:%.2d", int(sec / 60), int(sec % 60));
}

void TfrmEditCart::showEvent(QShowEvent* e) {
    // A dialog can be shown more than once. Filling it again would replace the user's edits with
    // the cart's old values.
    if (!FShown) {
        FShown = true;
        com_settings::TranslateForm(this, QStringLiteral("CartMachine"), false);
        const QString langFile = com_settings::GetLangFileName();
        if (!langFile.isEmpty() && QFileInfo::exists(langFile)) {
            const THvMemIniFile ini(langFile);
            // A missing key falls back to the English caption. Renaming the current entry also
            // changes the text in the box, so this has to come before FillFromCart.
            if (!ini.ReadError())
                for (int i = 0; i < 4; ++i)
                    Edit1->setItemText(i, ini.ReadString(QStringLiteral("CartMachine"), QStringLiteral("Item%1").arg(i),
                                                         QLatin1String(kGenerators[i])));
        }
        com_settings::ApplyAuxFont(this);
        FCustomColors.clear();
        // The profile keeps the colours as one text with a colour per line. Any run of CR and LF
        // separates them and blank lines are dropped; done joins them again.
        if (TProfile* prof = Profile())
            for (const QString& line : prof->CartCustomColors.split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                                    Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty()) FCustomColors << line.trimmed();
        FillFromCart();
        // The centring below uses width() and height(), so the font, the captions and the cart's
        // texts must be in place and the size settled first.
        adjustSize();
        if (CenterControl) {
            const QPoint c = CenterControl->mapToGlobal(CenterControl->rect().center());
            move(c.x() - width() / 2, c.y() - height() / 2);
        }
    }
    QDialog::showEvent(e);
}

void TfrmEditCart::FillFromCart() {
    if (!CartItem) return;
    SetFileText(CartItem->FN());
    Edit2->setText(CartItem->Title());
    SetSample(CartItem->GetColor(), CartItem->FontColor());
    tbVol->SetPosition(CartItem->Volume());
    chPlaylistVolume->setChecked(CartItem->OverridePlaylistVol);
    // Needed besides the toggled connection, which stays silent when the check state does not
    // change.
    tbPlaylistVol->setEnabled(chPlaylistVolume->isChecked());
    tbPlaylistVol->SetPosition(CartItem->PlaylistVol);
}

void TfrmEditCart::StoreToCart() {
    if (!CartItem) return;
    // Reads the box itself, so typed text, a browsed file and a generator's result are stored
    // alike.
    const QString fn = Edit1->currentText();
    CartItem->SetFN(fn);
    CartItem->SetTitle(Edit2->text());
    CartItem->SetColor(FColor);
    CartItem->SetFontColor(FFontColor);
    // An empty file gets length 0 without asking for a duration; otherwise the duration is cut to
    // a whole number.
    CartItem->SetLen(fn.isEmpty() ? 0 : int(funcs_bass::GetTrackDuration(fn, -1)));
    CartItem->SetVolume(tbVol->Position());
    CartItem->OverridePlaylistVol = chPlaylistVolume->isChecked();
    CartItem->PlaylistVol = tbPlaylistVol->Position();
    // Comes last, so that the panel is updated with the new values. A cart without a button, or a
    // button without a panel, has nothing to update.
    if (CartItem->Btn)
        if (TCartPanel* panel = CartItem->Btn->CartPanel()) panel->UpdateLayout();
}

// OK, Cancel, Escape and the close button all arrive here. Custom colours mixed in the colour
// dialog are therefore kept even when the changes to the cart are cancelled.
void TfrmEditCart::done(int r) {
    StopPrelisten();
    if (TProfile* prof = Profile()) {
        QStringList lines;
        for (const QString& l : FCustomColors)
            if (!l.trimmed().isEmpty()) lines << l.trimmed();
        prof->CartCustomColors = lines.join(QStringLiteral("\r\n"));
    }
    QDialog::done(r);
}

// Sets the box and FFileText together, because setEditText does not raise the textEdited signal
// that otherwise updates the copy.
void TfrmEditCart::SetFileText(const QString& AText) {
    Edit1->setEditText(AText);
    FFileText = AText;
}

// The two fields hold the colours that StoreToCart writes; the panel just displays them.
void TfrmEditCart::SetSample(TColor AColor, TColor AFontColor) {
    FColor = AColor;
    FFontColor = AFontColor;
    hv_controls::SetBackgroundColor(Panel1, AColor);
    hv_controls::SetTextColor(Panel1, AFontColor);
}

// AIndex follows the order of kGenerators. A host hook that is not set leaves ok false, so it ends
// like a cancelled dialog.
void TfrmEditCart::Edit1Select(int AIndex) {
    const QString before = FFileText;
    QString text;
    bool ok = false;
    switch (AIndex) {
    case 0:
        ok = Host().SayTimeDialog && Host().SayTimeDialog(text, this);
        break;
    case 1:
        ok = Host().TTSDialog && Host().TTSDialog(text, this);
        break;
    case 2:
        ok = frm_teaser::EditTeaser(text, QString(), 0, this);
        break;
    case 3:
        text = QStringLiteral("stopall");
        ok = true;
        break;
    default:
        return;
    }
    // The drop-down finishes closing before its text is replaced. A cancelled generator puts
    // back what the box held, so OK never stores a generator's caption as the cart's file.
    if (ok) S = text;
    const QString put = ok ? text : before;
    // The lambda holds copies, since it runs after this method has returned. With this as its
    // context, the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(this, [this, put] { SetFileText(put); }, Qt::QueuedConnection);
}

void TfrmEditCart::Button1Click() {
    ui::FileDialogRequest req;
    req.mode = ui::FileDialogRequest::Open;
    req.filter = cv_utils::GetAudioFilesFilter();
    const QString current = Edit1->currentText();
    // The file dialog starts at the current file if the box names an existing one. For a command
    // such as "stopall" folder and name stay unset.
    if (!current.isEmpty() && QFileInfo::exists(current)) {
        req.folder = QFileInfo(current).absolutePath();
        req.fileName = QFileInfo(current).fileName();
    }
    QStringList files;
    if (!ui::service().fileDialog(req, files) || files.isEmpty()) return;
    SetFileText(files.first());
    // Browsing replaces the name too, even one typed before; typing a path into the box leaves it
    // alone.
    Edit2->setText(hv_utils::FileNameNoExt(files.first(), false));
}

void TfrmEditCart::PickColor(bool AText) {
    QColor c = hv_controls::ToQColor(AText ? FFontColor : FColor);
    // The colour dialog works on a copy, so cancelling it leaves FCustomColors as it was.
    QStringList custom = FCustomColors;
    if (!hv_controls::ShowColorDialog(c, custom)) return;
    FCustomColors = custom;
    if (AText) SetSample(FColor, hv_controls::FromQColor(c));
    else SetSample(hv_controls::FromQColor(c), FFontColor);
}

// The button is a toggle: while a stream exists, a click stops it and does nothing else.
void TfrmEditCart::btPrelistenClick() {
    if (FPlayer) {
        StopPrelisten();
        return;
    }
    if (Host().InitPrelistenMixer) Host().InitPrelistenMixer(hPlaybackMixer);
    else dm_player::InitDeviceMixer(hPlaybackMixer, nullptr, 2, false);
    // Only a mixer of the pre-listen output: 0 would be the main player's mixer, on air.
    TPlayback* mp = HvCartPanel::HostMainPlayer();
    if (hPlaybackMixer != 0 && hPlaybackMixer != quint32(-1) && mp && mp->StreamManager()) {
        const QString fn = Edit1->currentText();
        // A stream that cannot be created raises no message here. FPlayer stays null, and the
        // timer call at the end of this method cleans up.
        try {
            FPlayer = mp->StreamManager()->NewSimpleStream(fn, hPlaybackMixer, {});
        } catch (const std::exception&) {
            FPlayer = nullptr;
        }
        if (FPlayer) {
            TPlaylistEntry t;
            t.Filename = fn;
            const TProfile* prof = Profile();
            quint32 err = 0;
            // Errors come in two ways, as ErrorCode after the scan or as an exception, and both
            // end in err. Play runs only after a scan without error.
            try {
                FPlayer->ScanTrack(t, prof && prof->CPGapKiller);
                err = FPlayer->ErrorCode();
                if (err == 0) FPlayer->Play();
            } catch (const EAudioException& e) {
                // An exception with code 0 would look like success, so it becomes -1. err is
                // unsigned, and the message casts it back, showing -1 and not 4294967295.
                err = quint32(e.ErrCode() ? e.ErrCode() : -1);
            }
            if (err != 0) {
                ui::service().messageBox(QStringLiteral("Unable to play. Error: %1 (%2)")
                                             .arg(qint32(err))
                                             .arg(hv_utils::GetErrorText(int(err), false)),
                                         QStringLiteral("Error"), ui::MB_ICONERROR);
                StopPrelisten();
                return;
            }
        }
    }
    // The slider's handler skips moves made while no stream exists, so the new stream is given the
    // current position here.
    if (FPlayer) FPlayer->Preamp()->SetByIndex(TPreampValues::idxVolume, tbVol->Position());
    lbElapsed->show();
    tmrPlayback->setEnabled(true);
    // Called directly so that the time appears without waiting for the first tick. If no stream
    // was made, this same call hides the label, frees the mixer and turns the timer off.
    tmrPlaybackTimer();
}

// The end of the track is noticed here: any state other than psPlay ends the pre-listen, which
// also disables this timer.
void TfrmEditCart::tmrPlaybackTimer() {
    if (FPlayer && FPlayer->PlaybackState() == psPlay) {
        lbElapsed->setText(FormatElapsed(FPlayer->GetPlaybackPos()));
        return;
    }
    lbElapsed->hide();
    StopPrelisten();
}

// The stream plays into the mixer, so it is deleted first. Resetting the pointer and the handle
// lets this be called again at any time; 0 and quint32(-1) both stand for no mixer to free.
void TfrmEditCart::StopPrelisten() {
    delete FPlayer;
    FPlayer = nullptr;
    if (hPlaybackMixer != 0 && hPlaybackMixer != quint32(-1)) platform::sound::freeChannel(hPlaybackMixer);
    hPlaybackMixer = 0;
    if (tmrPlayback) tmrPlayback->setEnabled(false);
    if (lbElapsed) lbElapsed->hide();
}

// AX is relative to the bar. The hint is centred on it but kept within the bar: with a bar 160
// wide and a hint 32 wide, AX 5 gives 0 and AX 150 gives 128. The inner max keeps the upper limit
// from going below 0, which std::clamp requires.
void TfrmEditCart::ShowBarHint(THvTrackBar* ABar, int AX) {
    lbHint->setText(QString::number(ABar->Position()));
    lbHint->adjustSize();
    lbHint->resize(std::max(lbHint->width() + hv_utils::ScaleDPI(8), hv_utils::ScaleDPI(32)), lbHint->height());
    const int x = std::clamp(AX - lbHint->width() / 2, 0, std::max(0, ABar->width() - lbHint->width()));
    const QPoint at = ABar->mapTo(this, QPoint(x, 0));
    // Directly above the bar, but not beyond the top edge of the dialog.
    lbHint->move(at.x(), std::max(0, at.y() - lbHint->height()));
    lbHint->raise();
    lbHint->show();
}

bool TfrmEditCart::eventFilter(QObject* AObject, QEvent* AEvent) {
    if (AObject == Panel1) {
        if (AEvent->type() == QEvent::MouseButtonRelease) {
            pmColor->popup(Panel1->mapToGlobal(static_cast<QMouseEvent*>(AEvent)->position().toPoint()));
            return true;
        }
        if (AEvent->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(AEvent)->key();
            // These keys do what a click does; with no mouse position to use, the menu opens at
            // the label's lower left corner.
            if (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Menu) {
                pmColor->popup(Panel1->mapToGlobal(QPoint(0, Panel1->height())));
                return true;
            }
        }
    } else if (auto* bar = qobject_cast<THvTrackBar*>(AObject); bar && (bar == tbVol || bar == tbPlaylistVol)) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            if (me->buttons() & Qt::LeftButton) {
                // Marks the bar being dragged. Release clears it, so a queued call that arrives
                // later does not bring the hint back.
                FHintBar = bar;
                const int x = int(me->position().x());
                // The bar moves first; the hint then shows its new value (unless released).
                QMetaObject::invokeMethod(
                    this, [this, bar, x] { if (FHintBar == bar) ShowBarHint(bar, x); }, Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            FHintBar = nullptr;
            lbHint->hide();
            break;
        default:
            break;
        }
    }
    // Bar events are passed on even after the hint is handled; returning true for them would keep
    // the slider from moving.
    return QDialog::eventFilter(AObject, AEvent);
}
