// The main window's ten quick jingles: toolbar buttons, the Jingles menu and the digit keys play
// a slot's file over the main playlist as an overlay, or stop (or restart) it while it plays.
#include "plmain.h"

#include "ui_plmain.h"

#include "HvButton.h"
#include "com_settings.h"
#include "com_settings_profile.h"
#include "com_settings_types.h"
#include "cv_overlay.h"
#include "fr_overlay.h"
#include "funcs_bass.h"
#include "hv_utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>

namespace plmain {

// Zero and negative lengths give dashes, which also serves files that are missing or unreadable.
// Milliseconds are cut off, not rounded: 59999 gives 00:59. Hours appear only from 3600 seconds
// on: 185000 gives 03:05 and 3725000 gives 1:02:05.
QString JingleDurationText(qint64 AMs) {
    if (AMs <= 0) return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const qint64 s = AMs / 1000;
    if (s < 3600) return QString::asprintf("%.2lld:%.2lld", s / 60, s % 60);
    return QString::asprintf("%lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace plmain

namespace {

TStringArr* JingleSlots(TProfile* AProfile) {
    // The cast gives null both for no profile and for a profile of another kind, so callers have
    // to expect null; SlotPath does.
    auto* p = dynamic_cast<TProfileStd*>(AProfile);
    return p ? p->Jingles() : nullptr;
}

// A jingle's length by its file, read again when the file's time or size changed (the buttons
// are checked before every jingle start, on the main thread).
qint64 JingleLength(const QFileInfo& AFile) {
    struct TKnown {
        QDateTime Time;
        qint64 Size = -1;
        qint64 Ms = 0;
    };
    // Kept for the whole run and keyed by the path as written in the slot. There is no lock, so
    // calls have to stay on one thread.
    static QHash<QString, TKnown> known;
    const QString path = AFile.filePath();
    const QDateTime time = AFile.lastModified();
    const qint64 size = AFile.size();
    auto it = known.find(path);
    if (it != known.end() && it->Time == time && it->Size == size) return it->Ms;
    // A plain bound on memory: past 1000 entries everything is forgotten and lengths are read
    // again when next needed.
    if (known.size() > 1000) known.clear();
    const qint64 ms = funcs_bass::GetTrackDuration(path, -1);
    // Whatever length came back is stored, even a zero, so such a file is not read again until its
    // time or size changes.
    known.insert(path, TKnown{time, size, ms});
    return ms;
}

// An empty result stands for an empty slot, an index out of range and a missing slot list alike.
QString SlotPath(TStringArr* ASlots, int AIndex) {
    return ASlots && AIndex >= 0 && AIndex < ASlots->Count() ? ASlots->Items(AIndex)->Value : QString();
}

} // namespace

// Has to run once and before CheckJingles, which finds the buttons, the separator and the menu
// items by the object names given here. Buttons and separator start hidden until that check shows
// them.
void TForm1::SetUpJingles() {
    auto* sep = new QFrame(ui->Panel3);
    sep->setObjectName(QStringLiteral("tbJinSep"));
    sep->setFrameShape(QFrame::VLine);
    sep->hide();
    ui->Panel3Layout->addWidget(sep);
    FJinglesMenu = new QMenu(QStringLiteral("Jingles"), this);
    FJinglesMenu->setObjectName(QStringLiteral("Jingles1"));
    ui->MainMenu1->insertMenu(ui->Settings1->menuAction(), FJinglesMenu);
    for (int i = 0; i < 10; ++i) {
        auto* b = new THvSpeedButton(ui->Panel3);
        b->setObjectName(QStringLiteral("tbj%1").arg(i + 1));
        // Tag counts from 0, the object names from 1, and the caption is the digit key. The last
        // slot has Tag 9, the name tbj10 and the caption 0.
        b->setProperty("Tag", i);
        b->setText(QString::number((i + 1) % 10));
        b->setToolTip(QStringLiteral("Jingle"));
        // The untranslated hint: the language file's text replaces it, the jingle's name
        // and length are added to it (TranslateUI, CheckJingles).
        b->setProperty("BaseHint", b->toolTip());
        b->setAccessibleName(QStringLiteral("Jingle %1").arg(i + 1));
        b->hide();
        b->OnClick = [this](QObject* S) { jin1Click(S); };
        ui->Panel3Layout->addWidget(b);
        auto* item = new QAction(QString::number((i + 1) % 10), this);
        item->setObjectName(QStringLiteral("jin%1").arg(i + 1));
        item->setProperty("Tag", i);
        // The action passes itself as the sender, because jin1Click reads the slot from the
        // sender's Tag.
        connect(item, &QAction::triggered, this, [this, item] { jin1Click(item); });
        FJinglesMenu->addAction(item);
    }
    auto* toolbar = new QAction(QStringLiteral("Jingle buttons"), this);
    toolbar->setObjectName(QStringLiteral("Jinglebuttons1"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    connect(toolbar, &QAction::triggered, this, [this] { Jinglebuttons1Click(); });
    ui->View1->addAction(toolbar);
}

// Brings buttons, menu items and separator in line with the profile and the files on disk. It can
// be called at any time: without a profile the slots count as empty, so the buttons hide and the
// items are disabled.
void TForm1::CheckJingles() {
    TProfile* p = Profile();
    TStringArr* jingles = JingleSlots(p);
    const bool toolbar = p && p->ToolbarJingleButtons;
    QString format = plmain::JingleHintFormat();
    if (format.isEmpty()) format = QStringLiteral("Jingle: %s");
    bool anyShown = false;
    for (int i = 0; i < 10; ++i) {
        const QString fn = SlotPath(jingles, i);
        const QFileInfo file(fn);
        // The empty name is ruled out first, and isFile() also refuses a folder with that path.
        const bool exists = !fn.isEmpty() && file.isFile();
        auto* b = findChild<THvSpeedButton*>(QStringLiteral("tbj%1").arg(i + 1));
        if (!b) continue;
        b->setVisible(exists && toolbar);
        anyShown = anyShown || (exists && toolbar);
        if (!fn.isEmpty()) {
            const QString text = hv_utils::FileNameNoExt(fn, false) + QLatin1Char(' ') + QLatin1Char('(') +
                                 plmain::JingleDurationText(exists ? JingleLength(file) : 0) + QLatin1Char(')');
            // A text replacement rather than a printf call, so other percent signs in a translated
            // format do no harm. For a missing file the length passed is 0, which shows as dashes.
            b->setToolTip(QString(format).replace(QLatin1String("%s"), text));
        } else {
            b->setToolTip(QString());
        }
        // A screen reader reads the hint (the window names a button by it when it changes).
        if (fn.isEmpty()) b->setAccessibleName(QStringLiteral("Jingle %1").arg(i + 1));
        if (QAction* item = Action(QStringLiteral("jin%1").arg(i + 1).toLatin1().constData())) {
            // Ampersands are escaped because a menu would otherwise take one in the path as a
            // shortcut mark.
            item->setText(QStringLiteral("%1 %2").arg((i + 1) % 10).arg(hv_utils::EscapeAmpersands(fn)));
            item->setEnabled(exists);
            item->setToolTip(b->toolTip());
        }
    }
    if (auto* sep = findChild<QFrame*>(QStringLiteral("tbJinSep"))) sep->setVisible(anyShown);
    // setChecked does not emit triggered, so this does not call Jinglebuttons1Click back. Without
    // a profile the check mark stays as it is.
    if (QAction* a = Action("Jinglebuttons1"); a && a->isChecked() != toolbar && p) a->setChecked(toolbar);
}

// Takes the slot from 0 to 9; the digit keys arrive here as 1 to 10 less one, so key 0 plays slot
// 9.
void TForm1::PlayQuickJingle(int AIndex) {
    if (AIndex < 0 || AIndex > 9) return;
    CheckJingles();
    auto* p = dynamic_cast<TProfileStd*>(Profile());
    TStringArr* jingles = JingleSlots(p);
    const QString fn = SlotPath(jingles, AIndex);
    // A path that is not empty also proves that the profile and its slot list exist, which the
    // code below relies on.
    if (fn.isEmpty()) return;
    TOverlayManager* om = cv_overlay::OverlayManager();
    if (!om) return;
    const TPlayerIni* ini = com_settings::PlayerIni();
    bool handled = false;
    for (int i = 0; i < jingles->Count(); ++i) {
        // Without JingleOnlyOne only the pressed slot is looked at; with it the other slots'
        // running jingles are handled too.
        if (i != AIndex && !p->JingleOnlyOne) continue;
        const QString path = jingles->Items(i)->Value;
        if (path.isEmpty()) continue;
        TOverlayItem* running = om->CheckIsPlaying(path);
        auto* frame = running ? dynamic_cast<TOverlayPlaybackFr*>(running->Frame) : nullptr;
        if (!frame) continue;
        if (ini && ini->RestartJingleOnButtonPress) frame->Restart();
        else frame->Stop();
        // Only the pressed slot counts as handled. With JingleOnlyOne on and restarting off,
        // pressing slot 3 while slot 5 plays stops 5 and still starts 3.
        if (i == AIndex) handled = true;
    }
    if (handled) return;
    om->NewPlaybackWnd(fn, QStringLiteral("Jingle"), p->JVol, p->ScheduleFadeTime, stJingle, -1);
}

void TForm1::jin1Click(QObject* ASender) {
    // Other senders are refused because a missing Tag would read as 0 and play the first slot.
    if (!qobject_cast<THvSpeedButton*>(ASender) && !qobject_cast<QAction*>(ASender)) return;
    PlayQuickJingle(ASender->property("Tag").toInt());
}

void TForm1::Jinglebuttons1Click() {
    // A checkable action has already changed its state when triggered arrives, so isChecked()
    // gives the new choice. It is stored first, since CheckJingles reads it from the profile.
    if (TProfile* p = Profile()) p->ToolbarJingleButtons = Action("Jinglebuttons1")->isChecked();
    CheckJingles();
}
