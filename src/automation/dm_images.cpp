// The data module's image collections. The pictures are the program's icon theme's, looked up
// by freedesktop icon name: one table from each picture name to its icon name (the monochrome
// icon, and for the coloured look the theme's coloured icon where it has one). The scheduler
// event pictures are a theme icon marked for their state; the digits, which no icon fits, are
// drawn here as a key with the digit. A name in none of these shows the theme's "missing
// picture" icon.
#include "dm_player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

#include <functional>

namespace {

const QString kIconTheme = QStringLiteral("breeze");
// Its variant for dark grounds (light glyphs), used where a picture is drawn on a dark colour.
const QString kDarkIconTheme = QStringLiteral("breeze-dark");

// Picture name -> the theme's icon (monochrome) and, where the theme has one, its coloured icon.
struct TThemePicture {
    const char* Picture;
    const char* Flat;
    const char* Colour; // nullptr: the monochrome icon in both looks
};

constexpr TThemePicture kThemePictures[] = {
    // Commands of the main window and the auxiliary players.
    {"new", "document-new", nullptr},
    {"open", "document-open", nullptr},
    {"save", "document-save", nullptr},
    {"save_as", "document-save-as", nullptr},
    {"cut", "edit-cut", nullptr},
    {"copy", "edit-copy", nullptr},
    {"paste", "edit-paste", nullptr},
    {"undo", "edit-undo", nullptr},
    {"wz_left", "sidebar-expand-left", nullptr},
    {"wz_one", "window", nullptr},
    {"wz_two", "view-split-left-right", nullptr},
    {"wz_three", "view-file-columns", nullptr},
    {"wz_additional", "window-new", nullptr},
    {"add_file", "list-add", nullptr},
    {"add folder", "folder-add", nullptr},
    {"addtracks_from_playlist", "view-media-playlist", nullptr},
    {"add_playlist", "media-playlist-append", nullptr},
    {"record", "media-record", nullptr},
    {"statistic", "view-statistics", "kchart"},
    {"broadcast_on", "network-connect", nullptr},
    {"broadcast_off", "network-disconnect", nullptr},
    {"settings", "configure", "preferences-system"},
    {"stop_small", "media-playback-stop", nullptr},
    {"userprofile", "user-identity", "preferences-desktop-user"},
    {"help", "help-contents", "help-browser"},
    {"hotkeys", "configure-shortcuts", "preferences-desktop-keyboard"},
    {"crossfades", "auto-transition", nullptr},
    {"file_explorer", "folder", "system-file-manager"},
    {"search", "edit-find", "kfind"},
    {"scheduler", "view-calendar", "x-office-calendar"},
    {"DSP", "view-media-equalizer", nullptr},
    {"notepad", "view-pim-notes", "knotes"},
    {"music_library", "folder-music", "media-optical-audio"},
    {"ads_scheduler", "view-time-schedule", "office-calendar"},
    {"ads-scheduler", "view-time-schedule", "office-calendar"},
    {"ads", "view-time-schedule", "office-calendar"},
    {"playlist_generator", "playlist-generator", nullptr},
    {"report_generator", "office-report", "x-office-spreadsheet"},
    {"report", "office-report", "x-office-spreadsheet"},
    {"wizard", "tools-wizard", nullptr},
    {"Wizard", "tools-wizard", nullptr},
    {"multiple_action", "system-run", nullptr},
    {"edit", "document-edit", nullptr},
    {"Edit", "document-edit", nullptr},
    {"status_off", "user-offline", nullptr},
    {"status_on", "user-online", nullptr},
    {"down_arrow", "arrow-down", nullptr},
    {"DownArrow", "arrow-down", nullptr},
    {"Mute", "audio-volume-muted", nullptr},
    {"music", "audio-x-generic", nullptr},
    {"playlist", "view-media-playlist", nullptr},
    // The data module's small pictures.
    {"track_information", "dialog-information", nullptr},
    {"stop", "media-playback-stop", nullptr},
    {"sound_icon", "audio-volume-high", nullptr},
    {"sound_icon_no", "audio-volume-muted", nullptr},
    {"next", "media-skip-forward", nullptr},
    {"prev", "media-skip-backward", nullptr},
    {"Add", "list-add", nullptr},
    {"Delete", "edit-delete", nullptr},
    {"Clear", "edit-clear", nullptr},
    {"Save", "document-save", nullptr},
    {"delete-blue", "list-remove", nullptr},
    {"Prelisten", "audio-headphones", nullptr},
    {"accuweather", "weather-few-clouds", nullptr},
    // The playlist's row pictures.
    {"track", "audio-x-generic", nullptr},
    {"track_played", "checkmark", nullptr},
    {"scheduled", "chronometer", nullptr},
    {"scheduled_played", "chronometer-reset", nullptr},
    {"prelisten", "audio-headphones", nullptr},
    {"delete", "edit-delete", nullptr},
    {"play", "media-playback-start", nullptr},
    {"add_stop", "media-playback-stop", nullptr},
    {"comment", "edit-comment", nullptr},
    {"clock", "clock", nullptr},
    // The common module's pictures.
    {"Plus", "list-add", nullptr},
    {"minus", "list-remove", nullptr},
    {"up", "arrow-up", nullptr},
    {"down", "arrow-down", nullptr},
    {"clear", "edit-clear", nullptr},
    {"left", "arrow-left", nullptr},
    {"right", "arrow-right", nullptr},
    {"Sort Down", "view-sort-descending", nullptr},
    {"Reset", "edit-reset", nullptr},
    {"import", "document-import", nullptr},
    {"Save2", "document-save-all", nullptr},
    {"Warning", "dialog-warning", nullptr},
    {"Cancel_32px", "dialog-cancel", nullptr},
    {"Fast Forward", "media-seek-forward", nullptr},
    {"Rewind", "media-seek-backward", nullptr},
    {"AddList", "media-playlist-append", nullptr},
    {"filter", "view-filter", nullptr},
    {"clear2", "edit-clear-all", nullptr},
};

// The scheduler events' pictures: "event_<kind>_<state>" (the files' own spelling
// "withrpeat" included); the kind's icon, greyed when disabled, marked when it repeats.
struct TEventPicture {
    const char* Kind;
    const char* Icon;
};
constexpr TEventPicture kEventPictures[] = {
    {"command", "utilities-terminal"},
    {"multipleaction", "run-build"},
    {"playlist", "view-media-playlist"},
    {"singlefile", "audio-x-generic"},
};
constexpr const char* kRepeatMark = "media-playlist-repeat";

const TThemePicture* ThemePicture(const QString& AName) {
    for (const TThemePicture& t : kThemePictures)
        if (AName == QLatin1String(t.Picture)) return &t;
    return nullptr;
}

// The event picture's icon; empty when AName is not an event picture.
QString EventIcon(const QString& AName, bool* ADisabled, bool* ARepeats) {
    if (!AName.startsWith(QLatin1String("event_"))) return QString();
    const QString kind = AName.section(QLatin1Char('_'), 1, 1), state = AName.section(QLatin1Char('_'), 2);
    for (const TEventPicture& e : kEventPictures)
        if (kind == QLatin1String(e.Kind)) {
            *ADisabled = state == QLatin1String("disabled");
            *ARepeats = state.startsWith(QLatin1String("withr"));
            return QLatin1String(e.Icon);
        }
    return QString();
}

// An icon painted at whatever size and pixel ratio it is asked for.
class TPaintedIcon : public QIconEngine {
public:
    using TPaint = std::function<void(QPainter&, const QRect&, QIcon::Mode)>;
    explicit TPaintedIcon(TPaint APaint) : FPaint(std::move(APaint)) {}
    void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State) override {
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing);
        FPaint(*APainter, ARect, AMode);
        APainter->restore();
    }
    QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override {
        QPixmap pm(ASize);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), ASize), AMode, AState);
        return pm;
    }
    QIconEngine* clone() const override { return new TPaintedIcon(FPaint); }

private:
    TPaint FPaint;
};

// A digit on a key: the pictures of the numbered jingle keys.
void PaintDigit(QPainter& P, const QRect& R, const QString& ADigit, bool AColour, QIcon::Mode AMode) {
    const QColor ink = AMode == QIcon::Disabled ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x23, 0x26, 0x29);
    const qreal w = qMax(1.0, R.height() / 16.0);
    const QRectF key = QRectF(R).adjusted(w, w, -w, -w);
    P.setPen(QPen(ink, w));
    P.setBrush(AColour ? QColor(0xE8, 0xF1, 0xFB) : QColor(Qt::transparent));
    P.drawRoundedRect(key, key.width() / 5, key.height() / 5);
    QFont f = P.font();
    f.setPixelSize(qMax(6, int(key.height() * 0.7)));
    f.setBold(true);
    P.setFont(f);
    P.drawText(key, Qt::AlignCenter, ADigit);
}

// One picture file of a theme folder and the pixels it is drawn for (size times scale).
struct TThemeFile {
    QIcon File;
    int Pixels;
};

// The folders of the dark theme with their sizes, from its index.theme (the first one found on
// the icon search path); empty when the theme is not installed.
struct TThemeFolder {
    QString Path;
    int Pixels;
};

QList<TThemeFolder> ReadThemeFolders(const QString& ATheme) {
    for (const QString& base : QIcon::themeSearchPaths()) {
        const QString root = base + QLatin1Char('/') + ATheme + QLatin1Char('/');
        QFile index(root + QStringLiteral("index.theme"));
        if (!index.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        // Sections "[dir]" with their keys; "Directories" and "ScaledDirectories" list the dirs.
        QHash<QString, QHash<QString, QString>> sections;
        QString section;
        while (!index.atEnd()) {
            const QString line = QString::fromUtf8(index.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2);
            } else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0 && !line.startsWith(QLatin1Char('#'))) {
                sections[section].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
            }
        }
        const QHash<QString, QString>& head = sections.value(QStringLiteral("Icon Theme"));
        QList<TThemeFolder> folders;
        for (const QString& list : {head.value(QStringLiteral("Directories")), head.value(QStringLiteral("ScaledDirectories"))})
            for (const QString& dir : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QHash<QString, QString>& keys = sections.value(dir.trimmed());
                const int size = keys.value(QStringLiteral("Size")).toInt();
                const int scale = qMax(1, keys.value(QStringLiteral("Scale"), QStringLiteral("1")).toInt());
                if (size > 0) folders.append({root + dir.trimmed() + QLatin1Char('/'), size * scale});
            }
        return folders;
    }
    return {};
}

// The files of picture AName in the dark theme (read once per name).
const QList<TThemeFile>& DarkThemeFiles(const QString& AName) {
    static const QList<TThemeFolder> folders = ReadThemeFolders(kDarkIconTheme);
    static QHash<QString, QList<TThemeFile>> known;
    if (const auto it = known.constFind(AName); it != known.cend()) return *it;
    QList<TThemeFile> files;
    for (const TThemeFolder& f : folders)
        for (const char* ext : {".svg", ".png"})
            if (const QString path = f.Path + AName + QLatin1String(ext); QFileInfo::exists(path)) {
                files.append({QIcon(path), f.Pixels});
                break;
            }
    return *known.insert(AName, files);
}

// A picture drawn from the theme file made for the size nearest the one asked for (the larger
// on a tie), as the icon theme's own lookup chooses.
class TThemeFilesIcon : public QIconEngine {
public:
    TThemeFilesIcon(QString AName, QList<TThemeFile> AFiles) : FName(std::move(AName)), FFiles(std::move(AFiles)) {}
    QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override {
        const int want = qMin(ASize.width(), ASize.height());
        const TThemeFile* best = &FFiles.front();
        for (const TThemeFile& f : FFiles) {
            const int d = qAbs(f.Pixels - want), bestD = qAbs(best->Pixels - want);
            if (d < bestD || (d == bestD && f.Pixels > best->Pixels)) best = &f;
        }
        return best->File.pixmap(ASize, AMode, AState);
    }
    void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State AState) override {
        const qreal ratio = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(ARect.size() * ratio, AMode, AState);
        pm.setDevicePixelRatio(ratio);
        const QSize shown = pm.size() / ratio;
        APainter->drawPixmap(QRect(ARect.topLeft() + QPoint((ARect.width() - shown.width()) / 2, (ARect.height() - shown.height()) / 2), shown), pm);
    }
    QSize actualSize(const QSize& ASize, QIcon::Mode, QIcon::State) override { return ASize; }
    QString iconName() override { return FName; }
    QString key() const override { return QStringLiteral("TThemeFilesIcon"); }
    QIconEngine* clone() const override { return new TThemeFilesIcon(FName, FFiles); }

private:
    QString FName;
    QList<TThemeFile> FFiles;
};

} // namespace

QIcon TImageCollection::OnDarkGround(const QIcon& AIcon) {
    const QString name = AIcon.name();
    if (name.isEmpty()) return AIcon;
    UseIconTheme();
    const QList<TThemeFile>& files = DarkThemeFiles(name);
    return files.isEmpty() ? AIcon : QIcon(new TThemeFilesIcon(name, files));
}

QString TImageCollection::DarkIconThemeName() { return kDarkIconTheme; }

void TImageCollection::UseIconTheme() {
    if (QIcon::themeName() == kIconTheme) return;
    // The system's icon folders, whatever the platform plug-in offers (an offscreen or minimal
    // platform offers none).
    QStringList paths = QIcon::themeSearchPaths();
    QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                    QStandardPaths::LocateDirectory);
    folders << QStringLiteral("/usr/share/icons") << QStringLiteral("/usr/local/share/icons");
    for (const QString& f : folders)
        if (!paths.contains(f) && QDir(f).exists()) paths << f;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(kIconTheme);
}

QString TImageCollection::IconThemeName() { return kIconTheme; }

TImageCollection::TImageCollection(const QString& AName, const QStringList& ANames, int ASize, TStyle AStyle)
    : FName(AName), FNames(ANames), FSize(ASize), FStyle(AStyle) {
    UseIconTheme();
}

QString TImageCollection::IconName(qint32 AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) return QString();
    const QString& name = FNames[AIndex];
    if (const TThemePicture* t = ThemePicture(name))
        return QLatin1String(FStyle == TStyle::Color && t->Colour ? t->Colour : t->Flat);
    bool disabled = false, repeats = false;
    return EventIcon(name, &disabled, &repeats);
}

QIcon TImageCollection::Icon(qint32 AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) return QIcon();
    const QString& name = FNames[AIndex];
    if (ThemePicture(name)) return QIcon::fromTheme(IconName(AIndex));
    bool disabled = false, repeats = false;
    if (const QString icon = EventIcon(name, &disabled, &repeats); !icon.isEmpty()) {
        return QIcon(new TPaintedIcon([icon, disabled, repeats](QPainter& P, const QRect& R, QIcon::Mode AMode) {
            QIcon::fromTheme(icon).paint(&P, R, Qt::AlignCenter, disabled ? QIcon::Disabled : AMode);
            if (repeats) {
                const int s = qMax(6, R.width() / 2);
                QIcon::fromTheme(QLatin1String(kRepeatMark))
                    .paint(&P, QRect(R.right() + 1 - s, R.bottom() + 1 - s, s, s), Qt::AlignCenter, AMode);
            }
        }));
    }
    if (name.size() != 1 || !name.at(0).isDigit()) return QIcon::fromTheme(QStringLiteral("image-missing"));
    const bool colour = FStyle == TStyle::Color;
    return QIcon(new TPaintedIcon(
        [name, colour](QPainter& P, const QRect& R, QIcon::Mode AMode) { PaintDigit(P, R, name, colour, AMode); }));
}

QImage TImageCollection::Image(qint32 AIndex) const {
    const QIcon icon = Icon(AIndex);
    if (icon.isNull()) return QImage();
    QImage img = icon.pixmap(QSize(FSize, FSize), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(1.0);
    return img;
}
