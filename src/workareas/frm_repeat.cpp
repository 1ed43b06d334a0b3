/*
 * Builds a dialog of time rules from identical rows and ties them to the player settings. The base
 * class makes the rows and one interval menu that they share; a derived constructor calls AddRow
 * for each rule, fills FExtraLayout and then calls FinishLayout once. A row is known by its index
 * in Rows, which the signal handlers, Load and Store all use, so the order of the AddRow calls is
 * part of the contract. Values live in the controls until OK, when Store copies them to the
 * settings and they are saved.
 */
#include "frm_repeat.h"

#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_lang.h"
#include "frm_artists.h"
#include "hv_utils_ui.h"
#include "tool_dialog_kit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kit = tool_dialog_kit;

TRepeatRulesFrm::TRepeatRulesFrm(QWidget* AOwner, const char* AName, const QString& ACaption) : QDialog(AOwner) {
    setObjectName(QLatin1String(AName));
    setWindowTitle(ACaption);
    pmInterval = new QMenu(this);
    pmInterval->setObjectName(QStringLiteral("pmInterval"));
    // Captions with their length in minutes: 36 hours is 36 * 60 = 2160, 1 week is 7 * 1440 =
    // 10080. All lie within the 0..20160 range of the boxes.
    const std::pair<const char*, int> entries[] = {{"1 hour", 60},    {"3 hours", 180},  {"6 hours", 360},
                                                   {"12 hours", 720}, {"24 hours", 1440}, {"36 hours", 2160},
                                                   {"2 days", 2880},  {"3 days", 4320},   {"5 days", 7200},
                                                   {"1 week", 10080}};
    int n = 0;
    for (const auto& [caption, minutes] : entries) {
        QAction* a = pmInterval->addAction(QLatin1String(caption));
        a->setObjectName(QStringLiteral("mi%1").arg(++n));
        a->setProperty("Tag", minutes);
        // The minutes are copied into the handler, as the loop is long over when it runs. FMenuRow
        // tells which row opened the menu; it is -1 until a drop button has been clicked.
        connect(a, &QAction::triggered, this, [this, m = minutes] {
            if (FMenuRow >= 0) SetMinutes(FMenuRow, m);
        });
    }
    FRowsLayout = new QVBoxLayout;
    FExtraLayout = new QVBoxLayout;
}

TRepeatRulesFrm::TRow TRepeatRulesFrm::AddRow(const char* ACheckName, const QString& ACaption, const char* ABoxName,
                                              const char* ALabelName) {
    TRow r;
    r.Check = new QCheckBox(ACaption, this);
    r.Check->setObjectName(QLatin1String(ACheckName));
    r.UpDown = new QSpinBox(this);
    r.UpDown->setObjectName(QLatin1String(ABoxName));
    // 20160 minutes are 14 days (14 * 1440).
    r.UpDown->setRange(0, 20160);
    r.UpDown->setSuffix(QStringLiteral(" min"));
    r.UpDown->setAccessibleName(ACaption);
    r.Drop = new QToolButton(this);
    r.Drop->setObjectName(QLatin1String(ABoxName) + QStringLiteral("Drop"));
    r.Drop->setArrowType(Qt::DownArrow);
    r.Drop->setAccessibleName(QStringLiteral("Intervals"));
    r.Label = new QLabel(this);
    r.Label->setObjectName(QLatin1String(ALabelName));
    r.Label->hide();
    // Taken before the append, so it is the place this row will get. The handlers keep the index
    // rather than a reference because Rows may move its items as it grows; rows must therefore not
    // be removed or reordered.
    const int index = int(Rows.size());
    connect(r.UpDown, &QSpinBox::valueChanged, this,
            [this, index] { hv_utils::UpdateMinutesLabel(Rows[index].UpDown, Rows[index].Label); });
    connect(r.Drop, &QToolButton::clicked, this, [this, index] {
        // Set before the menu opens, so the chosen interval goes to this row.
        FMenuRow = index;
        hv_utils::PopupMenuUnderControl(Rows[index].UpDown, pmInterval);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(r.Check, 1);
    row->addWidget(r.UpDown);
    row->addWidget(r.Drop);
    row->addWidget(r.Label);
    FRowsLayout->addLayout(row);
    // The handlers above read Rows[index], so the box's value must not change before this line.
    Rows << r;
    return r;
}

// Call once, after the last AddRow: it installs the main layout and chains the tab order over the
// rows present now, as check box, minutes, drop button, then the next row. btOK and btCancel must
// not be used before it.
void TRepeatRulesFrm::FinishLayout(const QString& AHelpTopic) {
    auto* main = new QVBoxLayout(this);
    main->addLayout(FRowsLayout);
    main->addLayout(FExtraLayout);
    main->addLayout(kit::OkCancelRow(this, &btOK, &btCancel, AHelpTopic, &btHelp));
    QWidget* last = nullptr;
    for (const TRow& r : Rows) {
        for (QWidget* w : {static_cast<QWidget*>(r.Check), static_cast<QWidget*>(r.UpDown), static_cast<QWidget*>(r.Drop)}) {
            if (last) setTabOrder(last, w);
            last = w;
        }
    }
}

void TRepeatRulesFrm::SetMinutes(int ARow, int AMinutes) {
    Rows[ARow].UpDown->setValue(AMinutes);
    // Needed besides the valueChanged handler: a spin box emits nothing when the value stays the
    // same, as when 0 is set on a new row. The box also clamps, so 30000 becomes 20160.
    hv_utils::UpdateMinutesLabel(Rows[ARow].UpDown, Rows[ARow].Label);
}

void TRepeatRulesFrm::showEvent(QShowEvent* AEvent) {
    com_settings::TranslateForm(this, QStringLiteral("TrackListRepeat.Captions"), false);
    com_settings::ApplyAuxFont(this);
    for (const TRow& r : Rows) {
        // Done after the translation so the spoken name follows the caption now shown. The
        // ampersand is removed from a copy; the check box keeps its shortcut.
        r.UpDown->setAccessibleName(r.Check->text().remove(QLatin1Char('&')));
        // Follows the font call above, since the box's preferred height depends on the font.
        r.Drop->setFixedHeight(r.UpDown->sizeHint().height());
        hv_utils::UpdateMinutesLabel(r.UpDown, r.Label);
    }
    QDialog::showEvent(AEvent);
}

TfrmRepeat::TfrmRepeat(QWidget* AOwner) : TRepeatRulesFrm(AOwner, "frmRepeat", QStringLiteral("TrackList Repeat Protection")) {
    // Rows 0 to 3 are artist, track, album and title; Load and Store rely on this order.
    AddRow("chArtist", QStringLiteral("Do not repeat artist for:"), "udArtist", "lbArtist");
    AddRow("chTrack", QStringLiteral("Do not repeat track for:"), "udTrack", "lbTrack");
    AddRow("chAlbum", QStringLiteral("Do not repeat album for:"), "udAlbum", "lbAlbum");
    AddRow("chTitle", QStringLiteral("Do not repeat track title for:"), "udTitle", "lbTitle");
    chCheckLastPlayed = new QCheckBox(QStringLiteral("Check last played tag"), this);
    chCheckLastPlayed->setObjectName(QStringLiteral("chCheckLastPlayed"));
    btArtists = kit::Button(this, "btArtists", QStringLiteral("Multiple Artists"));
    connect(btArtists, &QPushButton::clicked, this, [this] { frm_artists::ShowMultipleArtistsDialog(this); });
    FExtraLayout->addWidget(chCheckLastPlayed);
    FExtraLayout->addWidget(btArtists, 0, Qt::AlignLeft);
    FinishLayout(QString());
    // Continues the chain FinishLayout ended at the last row's drop button, taking in the extra
    // controls before OK and Cancel. It must follow FinishLayout, which supplies those two
    // buttons.
    setTabOrder(Rows.last().Drop, chCheckLastPlayed);
    setTabOrder(chCheckLastPlayed, btArtists);
    setTabOrder(btArtists, btOK);
    setTabOrder(btOK, btCancel);
}

void TfrmRepeat::Load() {
    const TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    // Listed in row order; a new row needs an entry here, a higher loop bound and its own lines in
    // Store.
    const std::pair<bool, int> values[] = {{p->DoNotRepeatArtist, p->DoNotRepeatArtistTime},
                                           {p->DoNotRepeatTrack, p->DoNotRepeatTrackTime},
                                           {p->DoNotRepeatAlbum, p->DoNotRepeatAlbumTime},
                                           {p->DoNotRepeatTrackTitle, p->DoNotRepeatTrackTitleTime}};
    for (int i = 0; i < 4; ++i) {
        Rows[i].Check->setChecked(values[i].first);
        SetMinutes(i, values[i].second);
    }
    chCheckLastPlayed->setChecked(p->TrackListCheckLastPlayed);
}

// Changes the settings in memory only; the caller saves them. The minutes are stored even when
// their box is unchecked, so the time is still there when the rule is switched on again.
void TfrmRepeat::Store() {
    TPlayerIni* p = com_settings::PlayerIni();
    if (!p) return;
    p->DoNotRepeatArtist = Rows[0].Check->isChecked();
    p->DoNotRepeatArtistTime = Rows[0].UpDown->value();
    p->DoNotRepeatTrack = Rows[1].Check->isChecked();
    p->DoNotRepeatTrackTime = Rows[1].UpDown->value();
    p->DoNotRepeatAlbum = Rows[2].Check->isChecked();
    p->DoNotRepeatAlbumTime = Rows[2].UpDown->value();
    p->DoNotRepeatTrackTitle = Rows[3].Check->isChecked();
    p->DoNotRepeatTrackTitleTime = Rows[3].UpDown->value();
    p->TrackListCheckLastPlayed = chCheckLastPlayed->isChecked();
}

void TfrmRepeat::showEvent(QShowEvent* AEvent) {
    TRepeatRulesFrm::showEvent(AEvent);
}

namespace frm_repeat {

bool ShowTrackListRepeatDialog(QWidget* AOwner) {
    TfrmRepeat dlg(AOwner ? AOwner : kit::DialogOwner());
    dlg.Load();
    // Cancel returns before Store, so the values in the rows are simply dropped with the dialog.
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg.Store();
    tool_dialog_kit::SavePlayerIni();
    return true;
}

} // namespace frm_repeat
