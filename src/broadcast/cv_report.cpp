/*
 * Keeps the station's event log in memory, shows it through a table model, writes it to one
 * semicolon-separated file per day and passes errors on as notifications. TMainLog owns the
 * entries, while TMainLogModel holds bare pointers to the visible ones, so rows must leave the
 * model before their entries are freed. Log takes an event through list, view, file writer and
 * notification in that order; the writer's result comes back later through the main thread. Load
 * reads yesterday's and today's files back. The cv_report functions hold the single log instance
 * and a separate timed start-up log.
 */
#include "cv_report.h"

#include "BaseType.h"
#include "com_settings.h"
#include "com_settings_current.h"
#include "com_settings_datafolder.h"
#include "com_settings_profile.h"
#include "cv_export.h"
#include "cv_notify.h"
#include "hv_logger.h"
#include "hv_utils_system.h"
#include "hv_utils_text.h"
#include "hv_utils_thread.h"
#include "logappend.h"
#include "mainthread.h"
#include "service_hooks.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

// ---------------------------------------------------------------------------------------
// TMainLogModel

int TMainLogModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this flat table, and rows have no children; answering with the
    // full count would make it look like a tree.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TMainLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TMainLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(FRows.size())) return {};
    const TMainLogEntry* e = FRows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return e->Time;
        case 1: {
            QDate d;
            QTime t;
            hv_utils::DecodeDateTime(e->Date, d, t);
            return QLocale().toString(d, QLocale::ShortFormat);
        }
        case 2: return e->Event;
        case 3: return e->Filename;
        default: return {};
        }
    }
    // The colour hangs on the text that KindText gives for rtError, which is also what a loaded
    // file holds, so loaded errors turn red too.
    if (role == Qt::ForegroundRole && e->Kind == QLatin1StringView("error")) return QBrush(Qt::red);
    return {};
}

Qt::ItemFlags TMainLogModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QVariant TMainLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section >= 0 && section < FTitles.size() ? QVariant(FTitles.at(section)) : QVariant();
}

// Qt's default role for this call is EditRole, so it is accepted and sets the same title that
// headerData returns for DisplayRole. The section must already exist in FTitles.
bool TMainLogModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= FTitles.size())
        return false;
    FTitles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void TMainLogModel::Append(const TMainLogEntry* E) {
    const int n = int(FRows.size());
    beginInsertRows(QModelIndex(), n, n);
    FRows.push_back(E);
    endInsertRows();
}

// The model takes the pointers but not the entries. Callers pass an empty list before they free
// entries, so that the view can't ask for a row whose entry is gone.
void TMainLogModel::Reset(std::vector<const TMainLogEntry*> Rows) {
    beginResetModel();
    FRows = std::move(Rows);
    endResetModel();
}

// ---------------------------------------------------------------------------------------
// helpers

namespace {

// The locale's long time format with seconds, without a time-zone name.
const QString& LongTimeFormat() {
    // Worked out once, so a later change of the default locale is not picked up. A format such as
    // "h:mm:ss AP t" becomes "h:mm:ss AP"; one that has no seconds is replaced by "HH:mm:ss".
    static std::once_flag once;
    static QString fmt;
    std::call_once(once, [] {
        QString f = QLocale().timeFormat(QLocale::LongFormat);
        static const QRegularExpression tz(QStringLiteral("\\s*t+\\s*"));
        f.replace(tz, QStringLiteral(" "));
        fmt = f.trimmed();
        if (!fmt.contains(u's')) fmt = QStringLiteral("HH:mm:ss");
    });
    return fmt;
}

QString RemoveLineBreaks(QString s) {
    // The pair goes first, so that CR LF gives one space and not two.
    s.replace(QLatin1StringView("\r\n"), QLatin1StringView(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// These are the characters at which SplitLine would end an unquoted field, plus the quote itself.
// A space counts as well: unquoted, "a b" would be read back as two fields.
bool NeedsQuotes(const QString& f) {
    for (QChar c : f) {
        const char16_t u = c.unicode();
        if (u == u';' || u == u'"' || u == u' ' || (u >= 1 && u <= 0x1F)) return true;
    }
    return false;
}

// The fallback applies while no player settings exist, so logging works before they are loaded.
bool PlayerBool(bool TPlayerIni::*field, bool fallback) {
    const TPlayerIni* ini = com_settings::PlayerIni();
    return ini ? ini->*field : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TMainLog

TMainLog::TMainLog(QAbstractItemView* ListView)
    : FLV(ListView), FModel(new TMainLogModel()), FSelf(std::make_shared<TMainLog*>(this)) {
    // FSelf, set above, is a shared cell holding this object's address. Writer callbacks keep the
    // cell and not the object, so they can outlive the log and find out that it is gone.
    if (ListView) ListView->setModel(FModel);
    FNotify = [](const QString& Text, cv_notify::TCVNotifyType Kind) { cv_notify::SendNotification(Text, Kind); };
}

void TMainLog::SetListView(QAbstractItemView* ListView) {
    // The view is left alone when someone has given it another model in the meantime.
    if (FLV && FLV->model() == FModel) FLV->setModel(nullptr);
    FLV = ListView;
    if (ListView) ListView->setModel(FModel);
}

// The cell is cleared first, so a write result that is still queued for the main thread finds null
// and does nothing. The view lets go of the model before the model is deleted.
TMainLog::~TMainLog() {
    *FSelf = nullptr;
    if (FLV && FLV->model() == FModel) FLV->setModel(nullptr);
    FLogger.reset(); // waits for the writer to finish the file
    delete FModel;
}

// These texts are stored in the report file and compared by IsVisible and the model's colouring,
// so changing one affects files already written. Types not listed give an empty text, which is how
// the tracks filter recognises its entries.
QString TMainLog::KindText(TReportType T) {
    switch (T) {
    case rtSystem: return QStringLiteral("system");
    case rtBroadcast: return QStringLiteral("broadcast");
    case rtError: return QStringLiteral("error");
    case rtScheduler: return QStringLiteral("scheduler");
    case rtPlayback: return QStringLiteral("playback");
    default: return QString();
    }
}

// A Date of 0 stands for the current station time. LoadFromFile parses the "yyyy-MM-dd" base name
// back into the entries' date, so the two formats must stay alike.
QString TMainLog::GetReportFileName(double Date) {
    if (Date == 0) Date = com_settings::NowTZ();
    QDate d;
    QTime t;
    hv_utils::DecodeDateTime(Date, d, t);
    const QString folder = com_settings::PlayerIni() ? com_settings::GetReportFolder()
                                                     : com_settings::UserDir() + QStringLiteral("Report");
    return folder + QString::asprintf("/%.4d-%.2d-%.2d.csv", d.year(), d.month(), d.day());
}

// SplitLine is the inverse. The fields a;b and say "x" become "a;b";"say ""x""", while an empty
// field is written as nothing between its separators.
QString TMainLog::JoinFields(const QStringList& Fields) {
    QString line;
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        if (i) line += u';';
        const QString& f = Fields[i];
        if (NeedsQuotes(f)) {
            line += u'"';
            QString q = f;
            q.replace(QLatin1StringView("\""), QLatin1StringView("\"\""));
            line += q;
            line += u'"';
        } else {
            line += f;
        }
    }
    return line;
}

QStringList TMainLog::SplitLine(const QString& Line) {
    QStringList out;
    const QChar* p = Line.constData();
    const QChar* end = p + Line.size();
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; };
    while (p < end && isBlank(*p)) ++p;
    while (p < end) {
        QString s;
        if (*p == u'"') {
            ++p;
            while (p < end) {
                if (*p == u'"') {
                    // A doubled quote inside a quoted field stands for one quote character; a
                    // single one closes the field. If the closing quote is missing, the field runs
                    // to the end of the line.
                    if (p + 1 < end && p[1] == u'"') {
                        s += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += *p++;
            }
        } else {
            const QChar* b = p;
            while (p < end && p->unicode() > 0x20 && *p != u';') ++p;
            s = QString(b, p - b);
        }
        out << s;
        while (p < end && isBlank(*p)) ++p;
        if (p < end && *p == u';') {
            // A separator at the very end still announces one more, empty field. Without this, an
            // event with no file name would come back with three fields and LoadFromFile would
            // drop it.
            if (p + 1 == end) out << QString();
            ++p;
            while (p < end && isBlank(*p)) ++p;
        } else if (p < end && p->unicode() == 0) {
            // The zero character is neither blank nor part of an unquoted field, so without this
            // break the loop would stay on it forever, adding empty fields.
            break; // a zero character ends the text
        }
    }
    return out;
}

QString TMainLog::ReportTrackField(const TPlaylistEntry& T) {
    QString x = cv_export::TrackToXML(T, false);
    // The identifier is filled in last, so a "%1" inside it is not mistaken for a placeholder
    // still to be replaced.
    const QString inserted = QStringLiteral("SKIPREPORT=\"%1\" LISTENERS=\"%2\" IDENT=\"%3\" ")
                                 .arg(T.SkipReport ? QStringLiteral("True") : QStringLiteral("False"))
                                 .arg(broadcast_stats::GetListeners())
                                 .arg(hv_utils::XMLEscape(T.Identifier));
    // The fixed position relies on TrackToXML starting its text with exactly those seven
    // characters.
    x.insert(7, inserted); // after "<TRACK "
    for (QChar& c : x)
        if (c.unicode() < 0x20) c = u' ';
    return x;
}

// The text is kept and reused while the second and the 24-hour setting stay the same, so a burst
// of events formats the time once. Adding 0.0005 s rounds to the millisecond: 43199.9996 s counts
// as second 43200.
QString TMainLog::TimeText(double Now) {
    const TProfile* p = com_settings::CurrentProfile();
    const bool h24 = p && p->Clock24h();
    const qint64 second = qint64(std::floor(Now * 86400.0 + 0.0005));
    if (second == FTimeSecond && h24 == FTime24h) return FTimeText;
    QDate d;
    QTime t;
    hv_utils::DecodeDateTime(Now, d, t);
    FTimeText = h24 ? t.toString(QStringLiteral("HH:mm:ss")) : QLocale().toString(t, LongTimeFormat());
    FTimeSecond = second;
    FTime24h = h24;
    return FTimeText;
}

// The name is rebuilt only when the day or the report folder changes. The added half millisecond
// moves a moment 0.3 ms before midnight to the next day, so the file agrees with the decoded date.
QString TMainLog::CurrentReportFileName(double Now) {
    const qint64 day = qint64(std::floor(Now + 0.5 / 86400000.0)); // as DecodeDateTime rounds
    const QString folder = com_settings::PlayerIni() ? com_settings::PlayerIni()->sReportFolder : QString();
    if (day != FFileDay || folder != FFileFolder) {
        FFileName = GetReportFileName(Now);
        FFileDay = day;
        FFileFolder = folder;
    }
    return FFileName;
}

bool TMainLog::IsVisible(const TMainLogEntry& E) const {
    switch (FFilter) {
    case rfErrors: return E.Kind == QLatin1StringView("error");
    case rfScheduler: return E.Kind == QLatin1StringView("scheduler");
    case rfTracks: return E.Kind.isEmpty();
    default: return true;
    }
}

void TMainLog::UpdateListView(bool Append) {
    if (Append) {
        // In append mode only the newest entry is looked at, so this is right only if the model
        // already shows all earlier visible ones.
        if (!FList.empty() && IsVisible(*FList.back())) FModel->Append(FList.back().get());
        return;
    }
    // Resetting the model can lose the scroll position, so it is saved and put back; painting is
    // off meanwhile, so the jump does not show.
    int scroll = FLV ? FLV->verticalScrollBar()->value() : 0;
    if (FLV) FLV->setUpdatesEnabled(false);
    std::vector<const TMainLogEntry*> rows;
    rows.reserve(FList.size());
    for (const auto& e : FList)
        if (IsVisible(*e)) rows.push_back(e.get());
    FModel->Reset(std::move(rows));
    if (FLV) {
        FLV->verticalScrollBar()->setValue(scroll);
        FLV->setUpdatesEnabled(true);
    }
}

void TMainLog::SetFilter(TReportFilter Filter) {
    FFilter = Filter;
    RebuildListView();
}

void TMainLog::ScrollToLast() {
    if (!FLV || FModel->rowCount() == 0) return;
    const QModelIndex last = FModel->index(FModel->rowCount() - 1, 0);
    FLV->scrollTo(last);
    FLV->setCurrentIndex(last);
}

// Adds the entry to memory and view only. Going through Log would not work for the error path
// inside Log, where FInWriteLog is still set and a nested call returns at once, and it would try
// the failing file again.
void TMainLog::AddInternalError(const QString& Text) {
    const double now = com_settings::NowTZ();
    auto e = std::make_unique<TMainLogEntry>();
    e->Time = TimeText(now);
    e->Date = std::trunc(now);
    e->Kind = QStringLiteral("error");
    e->Event = Text;
    FList.push_back(std::move(e));
    UpdateListView(true);
}

// Runs on the main thread only, since it changes the model and the view without a lock; a call
// from another thread throws before anything is touched. A call made while another is in progress,
// or while the application closes down, is dropped.
void TMainLog::Log(const QString& AString, TReportType AType, const QString& AFileName,
                   const TPlaylistEntry* APTrackInfo, qint32 APlaylistItemId) {
    if (!platform::isMainThread()) throw std::runtime_error("MainLog.Log call from worker thread.");
    if (FInWriteLog || QCoreApplication::closingDown()) return;
    FInWriteLog = true;
    // Clears the guard on every way out, exceptions included; left set, it would silence the log
    // for good.
    struct Clear {
        bool& f;
        ~Clear() { f = false; }
    } clear{FInWriteLog};

    bool atBottom = false;
    if (FLV) {
        const QScrollBar* sb = FLV->verticalScrollBar();
        // Read before the new row arrives, because the row can raise the maximum. The view follows
        // new events only if the user had it at the end, and stays put while older ones are being
        // read.
        atBottom = sb->value() >= sb->maximum();
    }
    const double now = com_settings::NowTZ();
    const QString fileName = CurrentReportFileName(now);

    FList.push_back(std::make_unique<TMainLogEntry>());
    // The entry lives on the heap, so this reference stays good when the list moves its pointers
    // during the trim below.
    TMainLogEntry& e = *FList.back();
    bool rebuild = false;
    if (FList.size() > size_t(kMaxEntries)) {
        FModel->Reset({}); // the rows point at entries about to go
        FList.erase(FList.begin(), FList.begin() + kDropEntries);
        rebuild = true;
    }
    e.Time = TimeText(now);
    e.Date = std::trunc(now);
    e.PlaylistItemId = APlaylistItemId;
    e.Kind = KindText(AType);
    e.Event = RemoveLineBreaks(AString);
    e.Filename = AFileName;
    QString track;
    if (APTrackInfo) track = ReportTrackField(*APTrackInfo);

    // After a trim the model is empty, so appending would show the new row alone; a full rebuild
    // is needed then.
    UpdateListView(!rebuild);
    if (atBottom) ScrollToLast();

    // Declared outside the try block so that the previous file's writer is let go only at the end,
    // after the new line has been handed over and the notification made.
    std::unique_ptr<TLog> oldLogger;
    try {
        // The first four fields are what LoadFromFile reads back; the track description is a fifth
        // one that it ignores.
        QStringList fields{e.Time, e.Kind, e.Event, e.Filename};
        if (APTrackInfo) fields << track;
        const QString line = JoinFields(fields);
        if (PlayerBool(&TPlayerIni::MakeReport, false)) {
            // A new writer is made for the first line, after midnight and after a change of
            // folder, since each of these gives a different file name. Names differing only in
            // case count as the same file.
            if (!FLogger || FLogger->FN().compare(fileName, Qt::CaseInsensitive) != 0) {
                oldLogger = std::move(FLogger);
                // The callback gets its own copies of the cell and the file name. It only queues
                // the result, and the cell is tested when the queued call runs, not when the write
                // ended.
                const std::shared_ptr<TMainLog*> self = FSelf;
                FLogger = std::make_unique<TLog>(
                    fileName, hv_logger::ReportLog.MaxMiB, hv_logger::ReportLog.Encoding,
                    [self, fileName](bool Ok, const QString& Error) {
                        hv_utils::QueueInMainThread([self, fileName, Ok, Error] {
                            if (*self) (*self)->ReportWriteResult(fileName, Ok, Error);
                        });
                    });
            }
            FLogger->Log(line, false);
        }
        if (!FPushSkipNotify && FNotify) {
            // Output messages go out as server notifications whatever their type: an rtError text
            // with " (output " in it is sent as ntServer and not as ntError. If it also says
            // "Cannot start broadcasting" and the filter is on, which is the default without
            // settings, nothing is sent.
            if (AString.contains(QLatin1StringView(" (output "), Qt::CaseInsensitive)) {
                if (!(PlayerBool(&TPlayerIni::NotifyFilterEncoderErrors, true) &&
                      AString.contains(QLatin1StringView("Cannot start broadcasting"))))
                    FNotify(AString, cv_notify::ntServer);
            } else if (AType == rtError) {
                FNotify(AString, cv_notify::ntError);
            }
        }
        // The skip request holds for one event and is used up here, or in the handler below if the
        // write or the notification throws.
        FPushSkipNotify = false;
    } catch (const std::exception& ex) {
        FPushSkipNotify = false;
        AddInternalError(QStringLiteral("Error saving report to \"%1\": %2").arg(fileName, QString::fromUtf8(ex.what())));
    }
    oldLogger.reset(); // the previous day's writer finishes its file
}

// FileName is the file its writer was made for, which just after midnight can still be
// yesterday's. One success ends a streak: fail, fail, success, fail gives two messages.
void TMainLog::ReportWriteResult(const QString& FileName, bool Ok, const QString& Error) {
    if (Ok) {
        FWriteFailing = false;
        return;
    }
    if (FWriteFailing) return;
    // The day's report is the station's proof of play: its loss is told once per streak of
    // lost batches, in memory (the file cannot take it) and as a notification.
    FWriteFailing = true;
    const QString text = QStringLiteral("Error saving report to \"%1\": %2").arg(FileName, Error);
    AddInternalError(text);
    if (FNotify) FNotify(text, cv_notify::ntError);
}

void TMainLog::Load() {
    // The model lets go of its rows before the entries they point at are freed.
    FModel->Reset({});
    FList.clear();
    // Station time counts in days, so minus 1.0 is yesterday. That file is loaded first to keep
    // the list in time order, and is left out when it reaches kMaxPrevDaySize.
    const QString prev = GetReportFileName(com_settings::NowTZ() - 1.0);
    const QFileInfo pi(prev);
    if (!pi.exists() || pi.size() < kMaxPrevDaySize) LoadFromFile(prev);
    LoadFromFile(GetReportFileName(0));
    RebuildListView();
}

// A missing file is no error, as on the first start of a day. After a read error or broken text,
// the lines gathered so far are still added, and the error entry comes after them.
void TMainLog::LoadFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.exists()) return;
    QStringList lines;
    QString error;
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
    } else {
        const QByteArray data = f.readAll();
        if (f.error() != QFileDevice::NoError) error = f.errorString();
        // The text encoding from the byte-order mark; without one, UTF-8.
        QStringConverter::Encoding enc = QStringConverter::Utf8;
        // Size of the byte-order mark in bytes, so that splitting starts at the first real
        // character.
        qsizetype skip = 0;
        if (auto bom = QStringConverter::encodingForData(data); bom) {
            enc = *bom;
            if (enc == QStringConverter::Utf16LE || enc == QStringConverter::Utf16BE) skip = 2;
            else if (enc == QStringConverter::Utf8 && data.startsWith("\xEF\xBB\xBF")) skip = 3;
            else if (enc == QStringConverter::Utf32LE || enc == QStringConverter::Utf32BE) skip = 4;
        }
        // Lines up to the first one that is not text: a broken sequence of the encoding or a
        // zero character. A replacement character (U+FFFD) in a line is text like any other:
        // the program itself writes titles that hold one.
        const QByteArrayView body = QByteArrayView(data).sliced(skip);
        // The line break as bytes of the file's own encoding: one byte in UTF-8, two in UTF-16,
        // four in UTF-32. A match counts only at a multiple of that size from the line's start. In
        // UTF-16LE the characters U+0A41 U+0100 are the bytes 41 0A 00 01, where 0A 00 appears at
        // offset 1 and must not split the line.
        const QByteArray nl = QStringEncoder(enc)(QStringLiteral("\n"));
        const qsizetype unit = std::max<qsizetype>(1, nl.size());
        int lineNo = 0;
        for (qsizetype pos = 0; pos < body.size();) {
            qsizetype end = body.indexOf(nl, pos);
            while (end >= 0 && (end - pos) % unit != 0) end = body.indexOf(nl, end + 1);
            // The last line may lack its line break. If the file does end with one, the loop stops
            // there and no extra empty line is added.
            if (end < 0) end = body.size();
            // A new decoder for each line ties an error to that line, and its number can be named
            // in the message.
            QStringDecoder dec(enc, QStringConverter::Flag::Stateless);
            QString line = dec.decode(body.sliced(pos, end - pos));
            pos = end + nl.size();
            ++lineNo;
            if (line.endsWith(u'\r')) line.chop(1);
            if (dec.hasError() || line.contains(QChar(0))) {
                error = QStringLiteral("invalid text in line %1 of %2").arg(lineNo).arg(FileName);
                break;
            }
            lines << line;
        }
    }

    // Gives the entries their date, since the lines hold only a time. A file name that is not a
    // date leaves it at 0.
    QDate d = QDate::fromString(QFileInfo(FileName).completeBaseName(), QStringLiteral("yyyy-MM-dd"));
    const double date = d.isValid() ? hv_utils::EncodeDateTime(d, QTime(0, 0)) : 0.0;
    qsizetype first = 0;
    // Only the newest lines are kept when there are too many; the note about the skipped ones is
    // added before them.
    if (lines.size() > kMaxLoadLines) {
        AddInternalError(QStringLiteral("Loading log: skipped %1 entries.").arg(lines.size() - kMaxLoadLines));
        first = lines.size() - kMaxLoadLines;
    }
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QStringList fl = SplitLine(lines[i]);
        // Blank lines and lines cut short have fewer than four fields and are passed over without
        // a message.
        if (fl.size() < 4) continue;
        auto e = std::make_unique<TMainLogEntry>();
        e->Time = fl[0];
        e->Kind = fl[1];
        e->Event = fl[2];
        e->Filename = fl[3];
        e->Date = date;
        e->PlaylistItemId = 0;
        FList.push_back(std::move(e));
    }
    if (!error.isEmpty()) AddInternalError(QStringLiteral("Error opening report: %1").arg(error));
}

// ---------------------------------------------------------------------------------------
// cv_report

namespace cv_report {

namespace {

TMainLog* gMainLog = nullptr;

// State of the start-up log. Lines go to memory while Held, to the file once Opened, and nowhere
// after Done. STime is the tick count that the printed seconds are measured from.
struct TStartupLog {
    QFile SLog;
    qint64 STime = 0;
    bool Opened = false;
    bool Done = false;
    bool Held = false;         // lines kept in memory until the file may be written
    QByteArrayList HeldLines;
};
TStartupLog& startup() {
    static TStartupLog s;
    return s;
}

} // namespace

TMainLog* MainLog() { return gMainLog; }

TMainLog* CreateMainLog(QAbstractItemView* ListView) {
    FreeMainLog();
    gMainLog = new TMainLog(ListView);
    // The handler looks the instance up at each call instead of capturing it, so it can't keep a
    // stale pointer.
    SetReportHandler([](const QString& Text, TReportType Kind, const QString& FileName, const TPlaylistEntry* TrackInfo,
                        qint32 PlaylistItemId) {
        if (gMainLog) gMainLog->Log(Text, Kind, FileName, TrackInfo, PlaylistItemId);
    });
    return gMainLog;
}

void FreeMainLog() {
    // The handler goes first, so nothing is reported into a log that is being destroyed.
    SetReportHandler(nullptr);
    delete gMainLog;
    gMainLog = nullptr;
}

void StartupLog(const QString& Text) {
    TStartupLog& s = startup();
    if (s.Done) return;
    if (s.Held) {
        if (s.HeldLines.isEmpty()) s.STime = hv_utils::TickCount64();
        const double secs = double(hv_utils::TickCount64() - s.STime) / 1000.0;
        s.HeldLines << QString::asprintf("[%5.2f] ", secs).toUtf8() + Text.toUtf8() + "\r\n";
        return;
    }
    if (!s.Opened) {
        // Set before the attempt, so a file that can't be opened is tried once and not again for
        // every line.
        s.Opened = true;
        s.SLog.setFileName(com_settings::UserDir() + QStringLiteral("startuplog.txt"));
        (void)s.SLog.open(QIODevice::WriteOnly | QIODevice::Truncate); // a failure loses the lines
        s.STime = hv_utils::TickCount64();
    }
    if (!s.SLog.isOpen()) return;
    const double secs = double(hv_utils::TickCount64() - s.STime) / 1000.0;
    const QByteArray line = QString::asprintf("[%5.2f] ", secs).toUtf8() + Text.toUtf8() + "\r\n";
    s.SLog.write(line);
    // Hands each line to the system at once, so the file shows how far the start got even if the
    // program ends abruptly.
    s.SLog.flush();
}

void HoldStartupLog() {
    TStartupLog& s = startup();
    // Holding is possible only before the file has been opened, because opening empties it.
    if (!s.Opened && !s.Done) s.Held = true;
}

// With AWrite the held lines go to the file and the clock runs on from the first of them. Without
// it they go to stderr and the file stays untouched; a later StartupLog call would then open it
// and start a new clock.
void ReleaseStartupLog(bool AWrite) {
    TStartupLog& s = startup();
    if (!s.Held) return;
    s.Held = false;
    if (AWrite) {
        s.Opened = true;
        s.SLog.setFileName(com_settings::UserDir() + QStringLiteral("startuplog.txt"));
        if (s.SLog.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const QByteArray& held : std::as_const(s.HeldLines)) s.SLog.write(held);
            s.SLog.flush();
        }
        if (s.HeldLines.isEmpty()) s.STime = hv_utils::TickCount64();
        s.HeldLines.clear();
        return;
    }
    for (const QByteArray& held : std::exchange(s.HeldLines, {})) std::fputs(held.constData(), stderr);
}

// Before StartupLogDone this is the same as StartupLog. Afterwards the seconds still count from
// the start of the log, or read 0.00 if its file was never opened.
void StartupLogNote(const QString& Text) {
    TStartupLog& s = startup();
    if (!s.Done) {
        StartupLog(Text);
        return;
    }
    // After the start-up logging ended: appended to the file it wrote, as a whole line or
    // not at all (a full disk).
    const double secs = s.Opened ? double(hv_utils::TickCount64() - s.STime) / 1000.0 : 0.0;
    platform::appendLogLines(com_settings::UserDir() + QStringLiteral("startuplog.txt"),
                             QString::asprintf("[%5.2f] ", secs) + Text + QStringLiteral("\r\n"), QStringConverter::Utf8,
                             false);
}

// The next StartupLog call opens the file afresh, which empties it and restarts the clock. Lines
// still held are discarded.
void ResetStartupLog() {
    TStartupLog& s = startup();
    if (s.SLog.isOpen()) s.SLog.close();
    s.Opened = false;
    s.Done = false;
    s.Held = false;
    s.HeldLines.clear();
}

QString LongTimeText(const QTime& T) { return QLocale().toString(T, LongTimeFormat()); }

void StartupLogDone() {
    TStartupLog& s = startup();
    s.Done = true;
    // From here on StartupLogNote appends to the file by its name, so this handle is given up.
    if (s.SLog.isOpen()) s.SLog.close();
}

} // namespace cv_report
