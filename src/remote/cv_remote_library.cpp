// Library, tag and artwork actions: library, library_edit, readtag, writetag, cleartagcache,
// normalize, trackartwork, nexttrackartwork and setartwork. The library database and the
// track-information manager lock themselves, so these run on the connection thread except
// the steps that read the main player or change the on-air picture.
#include "cv_remote_actions.h"
#include "cv_remote_library.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <QXmlStreamReader>

#include "TagEdit.h"
#include "audio_playback.h"
#include "audio_playback_player.h"
#include "broadcast_main.h"
#include "com_settings_pathcheck.h"
#include "cv_export.h"
#include "cv_normalize_queue.h"
#include "db_sqlite.h"
#include "dm_player.h"
#include "funcs_bass.h"
#include "hv_utils_text.h"

namespace cv_remote {

namespace {

// The library answer's text writer: UTF-8 goes into a 1 MiB buffer that is appended to the
// answer whenever it is full and once at the end, so the answer grows in large steps and
// nothing per line or per value is allocated. Text values are escaped as XMLEscape does and
// encoded as toUtf8 does, in one pass.
class TAnswerWriter {
public:
    // Must be at least as large as the largest Room request, now 24 bytes.
    static constexpr qsizetype kBufferSize = 1 << 20;
    static constexpr qsizetype kFirstBlock = qsizetype(32) << 20;
    // ALarge: the answer may run to tens of megabytes (see Flush).
    TAnswerWriter(QByteArray& AOut, bool ALarge) : FOut(AOut), FBuf(new char[size_t(kBufferSize)]), FLarge(ALarge) {}
    // The answer is complete only after this or an explicit Flush, so the target must outlive the
    // writer and must not be read before.
    ~TAnswerWriter() { Flush(); }
    TAnswerWriter(const TAnswerWriter&) = delete;
    TAnswerWriter& operator=(const TAnswerWriter&) = delete;

    // Moves the buffered bytes to the answer, growing it by doubling. The first full buffer of a
    // large answer reserves 32 MiB, and once that is used up the next reserve asks for 64. Without
    // ALarge an empty answer reserves just the bytes at hand.
    void Flush() {
        if (FLen == 0) return;
        if (FOut.capacity() - FOut.size() < FLen) {
            // The first block is 32 MiB of address space, which the C library always maps on
            // its own (the largest threshold it uses), so that doubling later remaps the pages
            // instead of copying them; only the pages written cost memory.
            FOut.reserve(std::max({FOut.capacity() * 2, FOut.size() + FLen, FLarge ? kFirstBlock : 0}));
        }
        FOut.append(FBuf.get(), FLen);
        FLen = 0;
    }
    // A piece that does not fit makes the buffer flush first, which keeps the output in order. A
    // piece larger than the whole buffer then goes straight to the answer; one of exactly the
    // buffer's size is still copied in.
    void Raw(const char* AData, qsizetype ALen) {
        if (FLen + ALen > kBufferSize) {
            Flush();
            if (ALen > kBufferSize) {
                FOut.append(AData, ALen);
                return;
            }
        }
        memcpy(FBuf.get() + FLen, AData, size_t(ALen));
        FLen += ALen;
    }
    // N includes the terminating zero, which is left out. It takes arrays, not pointers, so the
    // length is known without a search.
    template <size_t N> void Lit(const char (&AText)[N]) { Raw(AText, qsizetype(N - 1)); }
    // The longest value, -9223372036854775808, has 20 characters, so 24 bytes are enough for
    // to_chars to succeed.
    void Num(qint64 AValue) {
        Room(24);
        const auto r = std::to_chars(FBuf.get() + FLen, FBuf.get() + kBufferSize, AValue);
        FLen = r.ptr - FBuf.get();
    }
    // Room is asked for character by character, so a value may be longer than the buffer and is
    // flushed on the way. The write position is taken after Room, because a flush moves it back to
    // the start.
    void Escaped(const QString& AValue) {
        const char16_t* s = reinterpret_cast<const char16_t*>(AValue.constData());
        const qsizetype n = AValue.size();
        for (qsizetype i = 0; i < n; ++i) {
            Room(6); // the longest piece: "&quot;"
            char* o = FBuf.get() + FLen;
            const char16_t c = s[i];
            if (c < 0x80) {
                // Each "continue" goes on with the next character of the loop, past the plain copy
                // below the switch.
                switch (c) {
                case u'&': memcpy(o, "&amp;", 5), FLen += 5; continue;
                case u'<': memcpy(o, "&lt;", 4), FLen += 4; continue;
                case u'>': memcpy(o, "&gt;", 4), FLen += 4; continue;
                case u'"': memcpy(o, "&quot;", 6), FLen += 6; continue;
                case u'\'': memcpy(o, "&#39;", 5), FLen += 5; continue;
                // Line ends and tabs are written as references because an XML parser turns the
                // bare characters in an attribute value into spaces.
                case u'\r': memcpy(o, "&#13;", 5), FLen += 5; continue;
                case u'\n': memcpy(o, "&#10;", 5), FLen += 5; continue;
                case u'\t': memcpy(o, "&#09;", 5), FLen += 5; continue;
                default: break;
                }
                // The other control characters below 0x20 are not allowed in XML 1.0, so they are
                // left out and FLen stays as it is.
                if (c >= 0x20) o[0] = char(c), FLen += 1;
            } else if (c < 0x800) {
                // Two bytes: U+00E9 becomes C3 A9.
                o[0] = char(0xC0 | (c >> 6)), o[1] = char(0x80 | (c & 0x3F)), FLen += 2;
            } else if (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD)) {
                // Three bytes: U+20AC becomes E2 82 AC. The condition keeps out the surrogates, as
                // well as U+FFFE and U+FFFF, which XML does not allow.
                o[0] = char(0xE0 | (c >> 12)), o[1] = char(0x80 | ((c >> 6) & 0x3F)), o[2] = char(0x80 | (c & 0x3F));
                FLen += 3;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                // The increment consumes the low half of the pair, so the loop does not meet it
                // again as a lone surrogate. D83D DE00 is U+1F600 and becomes F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
                o[0] = char(0xF0 | (u >> 18)), o[1] = char(0x80 | ((u >> 12) & 0x3F));
                o[2] = char(0x80 | ((u >> 6) & 0x3F)), o[3] = char(0x80 | (u & 0x3F));
                FLen += 4;
            }
            // everything else cannot be carried by XML and is dropped
        }
    }
    // ` name="value" ` pieces of a track line.
    template <size_t N> void Text(const char (&AName)[N], const QString& AValue) {
        // The name is written unescaped, so it must be a valid attribute name. The space after the
        // closing quote lets the pieces follow each other directly.
        Lit(AName);
        Lit("=\"");
        Escaped(AValue);
        Lit("\" ");
    }
    template <size_t N> void Number(const char (&AName)[N], qint64 AValue) {
        Lit(AName);
        Lit("=\"");
        Num(AValue);
        Lit("\" ");
    }

private:
    // Makes sure that ANeed bytes can be written at FBuf + FLen without a further check. ANeed
    // must not exceed kBufferSize, as a flush can free no more than that.
    void Room(qsizetype ANeed) {
        if (FLen + ANeed > kBufferSize) Flush();
    }
    QByteArray& FOut;
    std::unique_ptr<char[]> FBuf;
    bool FLarge;
    // Bytes of FBuf in use and not yet in FOut, from 0 to kBufferSize. What lies beyond them is
    // uninitialized.
    qsizetype FLen = 0;
};

// Empty values are written as empty attributes, so a line has the same attributes in the same
// order for every track.
void WriteTrackLine(TAnswerWriter& w, const TPlaylistEntry& T) {
    w.Lit("<Track ");
    w.Text("title", T.Title);
    w.Text("artist", T.Artist);
    w.Text("album", T.Album);
    w.Text("year", T.Year);
    w.Text("comment", T.Comment);
    w.Text("genre", T.Genre);
    w.Text("filename", T.Filename);
    w.Number("duration", T.Duration);
    w.Text("DateAdded", T.DateAdded);
    w.Text("BPM", T.BPM);
    w.Number("Rating", T.Rating);
    w.Text("Language", T.Language);
    w.Number("Gender", T.Gender);
    w.Number("PlayCount", T.PlayCount);
    w.Text("DateLastPlayed", T.DateLastPlayed);
    w.Text("Identifier", T.Identifier);
    w.Text("StartDate", T.StartDate);
    w.Text("EndDate", T.EndDate);
    w.Text("TagsList", T.TagsList);
    w.Number("CueIn", T.CueIn);
    w.Number("CueOut", T.CueOut);
    w.Text("CVField1", T.CVField[0]);
    w.Text("CVField2", T.CVField[1]);
    w.Text("CVField3", T.CVField[2]);
    w.Text("CVField4", T.CVField[3]);
    w.Text("CVField5", T.CVField[4]);
    w.Lit("/>\r\n");
}

// Takes a body that is already encoded. With an empty one it still answers as XML, which is what
// ReadLibrary gives for an unknown library and ReadTagXML for a refused path.
TAnswer XmlAnswer(QByteArray ABody) {
    TAnswer a;
    a.Kind = TAnswer::akXml;
    a.ContentType = "text/xml; charset=UTF-8";
    a.Body = std::move(ABody);
    return a;
}

QString Attr(const QXmlStreamAttributes& A, const char* AName) {
    return A.value(QLatin1String(AName)).toString();
}

// A missing attribute reads as "", which is no number, so it gets the default just as "abc" or
// "1.5" does.
qint32 IntAttr(const QXmlStreamAttributes& A, const char* AName, qint32 ADefault) {
    bool ok = false;
    const qint32 v = Attr(A, AName).toInt(&ok);
    return ok ? v : ADefault;
}

// Goes by the first bytes of the data, as no file name or declared type comes with the picture.
QByteArray PictureType(const QByteArray& APicture) {
    if (APicture.startsWith("\xFF\xD8")) return "image/jpeg";
    if (APicture.startsWith("\x89PNG")) return "image/png";
    if (APicture.startsWith("GIF8")) return "image/gif";
    if (APicture.startsWith("BM")) return "image/bmp";
    return "application/octet-stream";
}

} // namespace

// Appends one line to AOut, which is complete when the writer is destroyed on return. ALarge is
// false so that a short text does not reserve 32 MiB. Each call allocates the writer's 1 MiB
// buffer, so for many lines one shared writer, as in ReadLibrary, is the cheaper way.
void WriteTrackLine(QByteArray& AOut, const TPlaylistEntry& T) {
    TAnswerWriter w(AOut, false);
    WriteTrackLine(w, T);
}

// Streams the rows of the select straight into the answer, without a list of tracks in between.
// With no database or an unknown name the body is empty, whereas a library without tracks still
// gets the head and the closing tag.
TAnswer ReadLibrary(const QString& ALibraryName) {
    const qint32 id = dmSQLite ? dmSQLite->LibraryGetIdByName(ALibraryName) : -1;
    if (id == -1) return XmlAnswer(QByteArray());
    static const char kHead[] = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n<Version version=\"1\"/>\r\n";
    static const char kTail[] = "</TracksList>\r\n";
    QByteArray out;
    {
        TAnswerWriter w(out, true);
        w.Lit(kHead);
        // A select that fails part-way (after its error is reported) lists no tracks, as one
        // that fails before its first row: a cut list would pass for the whole library.
        if (!dmSQLite->LibrarySelect(id, [&w](const TPlaylistEntry& T) { WriteTrackLine(w, T); })) {
            // Rows still in the buffer must reach "out" before it is replaced; otherwise they
            // would follow the new head. The writer refers to "out" itself, so the tail then lands
            // in the new text.
            w.Flush();
            out = QByteArray(kHead);
        }
        w.Lit(kTail);
    }
    // The writer's block has ended, so its destructor has appended the tail. Only now may the text
    // be trimmed of the capacity reserved ahead and moved away.
    out.squeeze();
    return XmlAnswer(std::move(out));
}

// The type must match "delete" exactly, case included. Without a database both ids are -1, so the
// answer is the one for an unknown name and dmSQLite is not used further down.
QString LibraryEdit(const QString& ALibrary, const QString& AType, const QString& AFileName) {
    if (AType != QLatin1String("delete")) return QStringLiteral("Invalid action");
    const qint64 track = dmSQLite ? dmSQLite->GetTrackId(AFileName, false) : -1;
    const qint32 lib = dmSQLite ? dmSQLite->LibraryGetIdByName(ALibrary) : -1;
    if (lib == -1 || track == -1) return QStringLiteral("Library or track does not exist");
    dmSQLite->LibraryDeleteTrack(lib, track);
    return QStringLiteral("OK");
}

// A refused path gives an XML answer with an empty body, not an error text. The picture is
// requested only when the caller wants it; otherwise Artwork_Base64 is present but empty.
TAnswer ReadTagXML(const QString& AFileName, bool AWithArtwork) {
    if (!com_settings::IsPathAllowed(AFileName, com_settings::kPathFromRemote)) return XmlAnswer(QByteArray());
    TPlaylistEntry e;
    QByteArray picture;
    const qint32 r = TagEdit::ReadTrackInfo(AFileName, e, TagEdit::rfAddInfo, AWithArtwork ? &picture : nullptr);
    // The duration is determined from the file only when the read did not report a cached one.
    if (!(r & TagEdit::rrCachedDuration)) e.Duration = qint32(funcs_bass::GetTrackDuration(AFileName, e.TrackId));
    const auto x = [](const QString& S) { return hv_utils::XMLEscape(S); };
    const QString art = AWithArtwork ? QString::fromLatin1(picture.toBase64()) : QString();
    // All values of a piece go into a single arg() call, which replaces the markers in one pass.
    // With chained calls a title that contains "%2" would have its own text replaced by a later
    // value.
    QString line = QStringLiteral("<File FN=\"%1\" Duration=\"%2\" Artist=\"%3\" Title=\"%4\" Album=\"%5\" Year=\"%6\" "
                                  "Genre=\"%7\" Comment=\"%8\" BPM=\"%9\" ")
                       .arg(x(AFileName), QString::number(e.Duration), x(e.Artist), x(e.Title), x(e.Album), x(e.Year),
                            x(e.Genre), x(e.Comment), x(e.BPM));
    line += QStringLiteral("Rating=\"%1\" Playcount=\"%2\" LastPlayed=\"%3\" Added=\"%4\" UserField1=\"%5\" "
                           "UserField2=\"%6\" UserField3=\"%7\" UserField4=\"%8\" UserField5=\"%9\" ")
                .arg(QString::number(e.Rating), QString::number(e.PlayCount), x(e.DateLastPlayed), x(e.DateAdded),
                     x(e.CVField[0]), x(e.CVField[1]), x(e.CVField[2]), x(e.CVField[3]), x(e.CVField[4]));
    // Level is written with one decimal and a "." in any locale, so 0 gives "0.0".
    line += QStringLiteral("TypeIdentifier=\"%1\" TagsList=\"%2\" Intro=\"%3\" Outro=\"%4\" FadeIn=\"%5\" FadeOut=\"%6\" "
                           "Mix=\"%7\" Level=\"%8\" Start=\"%9\" ")
                .arg(x(e.Identifier), x(e.TagsList), QString::number(e.Intro), QString::number(e.Outro),
                     QString::number(e.FadeIn), QString::number(e.FadeOut), QString::number(e.MixPoint),
                     QString::number(e.Level, 'f', 1), QString::number(e.CueIn));
    // The Base64 text needs no escaping: its alphabet has no character that is special in XML.
    line += QStringLiteral("End=\"%1\" PlayedHistory=\"%2\" Artwork_Base64=\"%3\" HookIn=\"%4\" HookOut=\"%5\" />")
                .arg(QString::number(e.CueOut), x(e.LastPlayedHistory), art, QString::number(e.HookIn),
                     QString::number(e.HookOut));
    TAnswer a = TAnswer::Xml({XmlPrologue(), QStringLiteral("<TagInfo>"), line, QStringLiteral("</TagInfo>")});
    return a;
}

// Gives "" for a refused path, which the writetag action turns into an empty answer, and otherwise
// "OK" or "Error: " with the reason. The path comes from the parameter; the FN attribute of the
// XML is not read.
QString WriteTagXML(const QString& AFileName, const QString& AXml) {
    if (!com_settings::IsPathAllowed(AFileName, com_settings::kPathFromRemote)) return QString();
    try {
        // The whole document must be well-formed; the first File element is the one used.
        QXmlStreamReader xml(AXml);
        QXmlStreamAttributes attrs;
        bool found = false;
        // The loop goes on after the File element is found, so that an error further down is
        // noticed before anything is written.
        while (!xml.atEnd()) {
            xml.readNext();
            if (!found && xml.isStartElement() && xml.name() == QLatin1String("File")) {
                attrs = xml.attributes();
                found = true;
            }
        }
        if (xml.hasError())
            throw std::runtime_error(QStringLiteral("%1 (line %2, column %3)")
                                         .arg(xml.errorString())
                                         .arg(xml.lineNumber())
                                         .arg(xml.columnNumber())
                                         .toStdString());
        if (!found) throw std::runtime_error("No File element");
        TPlaylistEntry e;
        // The current record is read first so that fields not set below, such as Duration and
        // DateAdded, go back with the values they had. The fields that are set below are replaced
        // in any case: an attribute missing from the XML clears its field instead of leaving it
        // alone.
        TagEdit::ReadTrackInfo(AFileName, e, TagEdit::rfAddInfo);
        const auto& A = attrs;
        e.Artist = Attr(A, "Artist");
        e.Title = Attr(A, "Title");
        e.Album = Attr(A, "Album");
        e.Year = Attr(A, "Year");
        e.Genre = Attr(A, "Genre");
        e.Comment = Attr(A, "Comment");
        e.BPM = Attr(A, "BPM");
        e.Rating = IntAttr(A, "Rating", 0);
        e.PlayCount = IntAttr(A, "Playcount", 0);
        static const char* const kFields[5] = {"UserField1", "UserField2", "UserField3", "UserField4", "UserField5"};
        for (int i = 0; i < 5; ++i) e.CVField[size_t(i)] = Attr(A, kFields[i]);
        e.Identifier = Attr(A, "TypeIdentifier");
        e.TagsList = Attr(A, "TagsList");
        // A missing or unreadable position becomes -1, which stays distinct from a position of 0.
        e.Intro = IntAttr(A, "Intro", -1);
        e.Outro = IntAttr(A, "Outro", -1);
        e.FadeIn = IntAttr(A, "FadeIn", -1);
        e.FadeOut = IntAttr(A, "FadeOut", -1);
        e.MixPoint = IntAttr(A, "Mix", -1);
        {
            // One fixed form in place of the system's decimal separator: "." and "," both read.
            bool ok = false;
            // "-3,5" and "-3.5" both give -3.5. "1.234,5" turns into "1.234.5", which is no
            // number, and the level becomes 0.
            const double level = Attr(A, "Level").replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            e.Level = ok ? level : 0.0;
        }
        e.CueIn = IntAttr(A, "Start", -1);
        e.CueOut = IntAttr(A, "End", -1);
        e.HookIn = IntAttr(A, "HookIn", -1);
        e.HookOut = IntAttr(A, "HookOut", -1);
        const qint32 r = TagEdit::WriteTrackInfo(AFileName, e, TagEdit::wfAll);
        // Without wrTags three cases are told apart, and the order matters. A reported reason is
        // an error even if the database took the data; with no reason, a missing wrDatabase means
        // that nothing was stored; what is left was stored in the database only.
        if (!(r & TagEdit::wrTags)) {
            // Tags that were not saved (a full disk, a size limit, a file that may not be
            // changed) are an error with its reason, whatever the database took.
            const QString why = TagEdit::LastTagWriteError();
            if (!why.isEmpty())
                throw std::runtime_error(QStringLiteral("Unable to write the tags of %1: %2").arg(AFileName, why).toStdString());
            if (!(r & TagEdit::wrDatabase))
                throw std::runtime_error(QStringLiteral("Unable to write the track information of %1").arg(AFileName).toStdString());
            // A type whose tags are not written: the file must at least be one that may change.
            QFile f(AFileName);
            // Opening for reading and writing tests the permission without changing the content,
            // and ExistingOnly keeps the test from creating a missing file.
            if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
                throw std::runtime_error(
                    QStringLiteral("Unable to write the tags of %1: %2").arg(AFileName, f.errorString()).toStdString());
        }
        return QStringLiteral("OK");
    } catch (const std::exception& ex) {
        // Exceptions from the calls above end here too, so the client gets their text as the
        // answer.
        return QStringLiteral("Error: ") + QString::fromUtf8(ex.what());
    }
}

QString ClearTagCache() {
    if (dmSQLite) dmSQLite->CachePurge();
    return QStringLiteral("OK");
}

// AWhich 0 means the current track, any other value the next one. Only the file name is fetched
// inside RunStep; the slower reading of the file happens after it, on the calling thread. The
// lambda fills a local variable by reference, so this relies on RunStep returning only when the
// step has run.
TAnswer GetTrackArtwork(qint32 AWhich) {
    QString fn;
    RunStep([&] {
        TPlayback* p = dm_player::MainPlayback();
        if (!p) return;
        if (AWhich == 0) {
            // The name in the track's record comes first; the item's own FN serves when the record
            // has none.
            if (TPlaylistItem* it = p->GetCurrentTrack()) fn = it->T.Filename.isEmpty() ? it->FN : it->T.Filename;
        } else if (TPlaylistItem* it = p->NextTrack()) {
            // The file that will really play: the prepared track of a row that is current and
            // next, else the row's record, which for a track-list row holds the track the list
            // has selected once the player has asked for it (the row's own name is the source).
            fn = it->GetFilename();
            if (!it->NextTrackT && !it->T.Filename.isEmpty()) fn = it->T.Filename;
        }
    });
    // No track, or a name that is not an existing file, such as a stream address, gives the empty
    // answer.
    if (fn.isEmpty() || !QFileInfo(fn).isFile()) return TAnswer::Empty();
    TPlaylistEntry e;
    QByteArray picture;
    TagEdit::ReadTrackInfo(fn, e, 0, &picture);
    TAnswer a;
    a.Kind = TAnswer::akPicture;
    // A file without a picture still answers as akPicture, with no type and no body, unlike the
    // case of no file above.
    if (picture.isEmpty()) return a;
    // The type has to be determined before the next line moves the picture's bytes away.
    a.ContentType = PictureType(picture);
    a.Body = std::move(picture);
    return a;
}

// The type is compared ignoring case. "status" gives the queue size as text, and an unknown type
// gives "", which the action turns into an empty answer.
QString Normalize(const QString& AType, const QString& AFolder, const QString& ATarget, bool ASkip, bool ARemove) {
    const QString type = AType.toLower();
    TNormalizeQueue& queue = cv_normalize_queue::NormalizeQueue();
    if (type == QLatin1String("status")) return QString::number(queue.GetQueueSize());
    if (type == QLatin1String("clear")) {
        queue.ClearQueue();
        return QStringLiteral("OK");
    }
    if (type != QLatin1String("add")) return QString();
    // Only "add" uses the folder, so "status" and "clear" work without a valid one.
    if (!FolderAllowed(AFolder)) return QStringLiteral("ENNN: Path not allowed");
    bool ok = false;
    double target = ATarget.toDouble(&ok);
    if (!ok || !std::isfinite(target)) target = -9;
    queue.AddFolder(AFolder, target, ASkip, ARemove);
    return QStringLiteral("OK");
}

// fromBase64 skips characters outside its alphabet, so malformed data is not reported: it gives a
// different or empty picture, which is passed on all the same.
QString SetArtwork(const QString& AData) {
    const QByteArray picture = QByteArray::fromBase64(AData.toLatin1());
    // The step takes the picture by reference and hands on its address, so it must have run before
    // this function returns. The artwork is set before DoExportCurrent so that this export already
    // has it.
    RunStep([&picture] {
        broadcast_main::SetCastArtwork(picture);
        cv_export::TExportData& ex = cv_export::ExportData();
        ex.SetCurrentArtwork(&picture);
        ex.DoExportCurrent();
    });
    return QStringLiteral("OK");
}

// Connects the action names to the functions above and unpacks their parameters. The functions
// return plain values or texts, and the lambdas here choose the kind of answer.
void RegisterLibraryActions() {
    RegisterAction(QStringLiteral("library"),
                   [](const TParams& P) { return ReadLibrary(Param(P, QStringLiteral("filename"))); });
    RegisterAction(QStringLiteral("library_edit"), [](const TParams& P) {
        return TAnswer::Text(LibraryEdit(Param(P, QStringLiteral("library")), Param(P, QStringLiteral("type")),
                                         Param(P, QStringLiteral("fn"))));
    });
    // Only "1" asks for the artwork; any other value, "true" included, leaves it out.
    RegisterAction(QStringLiteral("readtag"), [](const TParams& P) {
        return ReadTagXML(Param(P, QStringLiteral("fn")), Param(P, QStringLiteral("artwork")) == QLatin1String("1"));
    });
    RegisterAction(QStringLiteral("writetag"), [](const TParams& P) {
        const QString r = WriteTagXML(Param(P, QStringLiteral("fn")), Param(P, QStringLiteral("data")));
        // An empty result stands for a refused path and is answered as empty, so the client gets
        // no "Error: " text for it.
        return r.isEmpty() ? TAnswer::Empty() : TAnswer::Text(r);
    });
    RegisterAction(QStringLiteral("cleartagcache"), [](const TParams&) { return TAnswer::Text(ClearTagCache()); });
    RegisterAction(QStringLiteral("trackartwork"), [](const TParams&) { return GetTrackArtwork(0); });
    RegisterAction(QStringLiteral("nexttrackartwork"), [](const TParams&) { return GetTrackArtwork(1); });
    // skip and remove are on only for "1". A missing target arrives as text that is no number, so
    // Normalize uses its default.
    RegisterAction(QStringLiteral("normalize"), [](const TParams& P) {
        const QString r = Normalize(Param(P, QStringLiteral("type")), Param(P, QStringLiteral("folder")),
                                    Param(P, QStringLiteral("target")), Param(P, QStringLiteral("skip")) == QLatin1String("1"),
                                    Param(P, QStringLiteral("remove")) == QLatin1String("1"));
        return r.isEmpty() ? TAnswer::Empty() : TAnswer::Text(r);
    });
    RegisterAction(QStringLiteral("setartwork"),
                   [](const TParams& P) { return TAnswer::Text(SetArtwork(Param(P, QStringLiteral("data")))); });
}

} // namespace cv_remote
