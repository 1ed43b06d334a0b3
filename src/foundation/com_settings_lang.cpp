/*
 * Keeps the program's numbered messages and finds the texts that belong to a language folder. The
 * built-in table is the fixed reference: LangStrings starts as a copy of it, LoadLangStringsFrom
 * overwrites entries in place, and ResetLangStrings copies the table back. LangStrings is a plain
 * global without a lock, so loading and resetting must not overlap with readers on other threads.
 * Forms take a separate route, through TranslateForm to lang_1, and the help path and language
 * name are worked out afresh on each call.
 */
#include "com_settings_lang.h"

#include <QFile>

#include "com_settings.h"
#include "com_settings_datafolder.h"
#include "hv_inifile.h"
#include "lang_1.h"

namespace com_settings {

namespace {

const std::array<QString, kLangStringCount>& builtIn() {
    // The position in this list is the message number, so an unused number keeps an empty entry;
    // removing one would shift the later messages against their "s<i>" keys. Too many entries fail
    // to compile, but too few would silently leave empty texts at the end. Some texts carry %d or
    // %s markers or '|' separators, which a replacement text has to carry as well.
    static const std::array<QString, kLangStringCount> texts = {
    QStringLiteral("Error: the generator is not running!"), // s0
    QStringLiteral("Save the current playlist?"), // s1
    QStringLiteral("Error: the database is not running! Library search will not be available."), // s2
    QStringLiteral("Tracks"), // s3
    QStringLiteral("Nothing more found!"), // s4
    QStringLiteral("Silence detector"), // s5
    QStringLiteral("Priority"), // s6
    QStringLiteral("On"), // s7
    QStringLiteral("Off"), // s8
    QStringLiteral("The settings take effect after the program is restarted."), // s9
    QStringLiteral("Files will be deleted from disk. Continue?"), // s10
    QStringLiteral(""), // s11
    QStringLiteral("Error: no file name or command entered!"), // s12
    QStringLiteral("Error: the playlist cannot be started over the one on air!"), // s13
    QStringLiteral(""), // s14
    QStringLiteral(""), // s15
    QStringLiteral(""), // s16
    QStringLiteral(""), // s17
    QStringLiteral("Male"), // s18
    QStringLiteral("Female"), // s19
    QStringLiteral("Group"), // s20
    QStringLiteral("Last repeat: "), // s21
    QStringLiteral("Playing time left:"), // s22
    QStringLiteral("Male Group"), // s23
    QStringLiteral("Female Group"), // s24
    QStringLiteral("Duet"), // s25
    QStringLiteral("(All)"), // s26
    QStringLiteral(""), // s27
    QStringLiteral("You don't have permission to perform this action."), // s28
    QStringLiteral("Error playing file (code %d: \"%s\"). Please check \"Prelisten\" device settings. Do you want to open Settings window now?"), // s29
    QStringLiteral("Not found."), // s30
    QStringLiteral("Are you sure?"), // s31
    QStringLiteral("Warning: expiration date is in the past. The event will not be removed. Proceed?"), // s32
    QStringLiteral("The settings take effect after the program is restarted. Restart now?"), // s33
    QStringLiteral("S|M|T|W|T|F|S"), // s34
    QStringLiteral("Unable to initialize playback device for preview (PFL). Please click the Help button for more information. "), // s35
    QStringLiteral("Please save music library before using this feature."), // s36
    QStringLiteral("Please save preset before using this feature."), // s37
    QStringLiteral("File already exists. Overwrite?"), // s38
    QStringLiteral("Current"), // s39
    QStringLiteral("Peak"), // s40
    QStringLiteral("Sorry, events in the list cannot be dragged when one or more groups are currently minimized or if the filter is active."), // s41
    QStringLiteral("Est. duration"), // s42
    QStringLiteral("Virtual sound cards installed: %d"), // s43
    QStringLiteral("Please wait..."), // s44
    QStringLiteral("Main sound card cannot be initialized. Please check the sound card configuration.\r\nClick \"Yes\" to use the default sound card, \"No\" to open the settings window, or \"Cancel\" to do nothing."), // s45
    QStringLiteral("> right-click: seek \r\n> middle-click: switch mode"), // s46
    QStringLiteral("Encoder settings have been changed. Reconnection required for the changes to take effect. Reconnect now?"), // s47
    QStringLiteral("File type identifier can not be empty."), // s48
    QStringLiteral("Ads were changed but playlists and events were not updated. Update now?"), // s49
    QStringLiteral("Rule condition value can not be empty."), // s50
    QStringLiteral("d"), // s51
    QStringLiteral("h"), // s52
    QStringLiteral("m"), // s53
    QStringLiteral(""), // s54
    QStringLiteral("The minutes string is incorrect."), // s55
    QStringLiteral("Save profile"), // s56
    QStringLiteral("Profile name:"), // s57
    QStringLiteral("Screen reader mode"), // s58
    QStringLiteral("enabled"), // s59
    QStringLiteral("disabled"), // s60
    QStringLiteral("Please restart Corvanta."), // s61
    QStringLiteral("Corvanta needs to be closed in order to install an update. Proceed?"), // s62
    QStringLiteral("Are you sure you want to turn off broadcasting?"), // s63
    QStringLiteral("Range condition is not correctly defined."), // s64
    QStringLiteral("Add default file types to the list?"), // s65
    QStringLiteral("s"), // s66
    QStringLiteral("Playcount"), // s67
    QStringLiteral("Played"), // s68
    QStringLiteral("Played at"), // s69
    QStringLiteral("Folder:"), // s70
    QStringLiteral("Select..."), // s71
    QStringLiteral("Recording"), // s72
    QStringLiteral("Listeners"), // s73
    QStringLiteral("Volume"), // s74
    };
    return texts;
}

} // namespace

// The table is a function-local static, so it is built by the time this copy is taken. The copy
// itself is made during static initialisation, so static initialisers in other source files cannot
// count on finding it filled.
std::array<QString, kLangStringCount> LangStrings = builtIn();

QString BuiltInLangString(int i) {
    // The range is tested while i is still signed, because the cast would turn -1 into a huge
    // index. An empty result does not tell an unused number such as 11 from one out of range such
    // as 75.
    return i >= 0 && i < kLangStringCount ? builtIn()[static_cast<std::size_t>(i)] : QString();
}

void ResetLangStrings() {
    LangStrings = builtIn();
}

void LoadLangStringsFrom(const QString& langFile) {
    const THvMemIniFile ini(langFile);
    for (int i = 0; i < kLangStringCount; ++i) {
        QString& text = LangStrings[static_cast<std::size_t>(i)];
        // The current text is passed as the default, which is how a missing key keeps it. Loading
        // a second language over a first therefore mixes the two wherever the second lacks a key,
        // unless ResetLangStrings is called in between.
        text = ini.ReadString(QStringLiteral("Strings"), QStringLiteral("s%1").arg(i), text);
        // Tabs stand in for line breaks since an ini value occupies a single line: "A<tab>B"
        // becomes "A", CR LF, "B". The replacement also runs over texts that kept their default.
        text.replace(QLatin1Char('\t'), QLatin1String("\r\n"));
    }
}

void TranslateForm(QObject* Form, const QString& Section, bool WithFrames) {
    lang_1::TranslateComponent(Form, GetLangFileName(), Section, QStringLiteral("Caption"), WithFrames);
}

void TranslateTagsListForm(QObject* AForm) {
    TranslateForm(AForm, QStringLiteral("TagsList.Captions"), false);
}

QString HelpFileName()
{
    TSystemIni* sys = SystemIni();
    // The null test lets the help path be asked for before the system settings are created or
    // after they are gone.
    return ProgramDir() + QStringLiteral("Lang/") + (sys ? sys->GetLangDir() : QStringLiteral("En")) +
           QStringLiteral("/help.chm");
}

QString ReadLanguageName(const QString& folder)
{
    QFile f(folder + QStringLiteral("/name"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The cap bounds the memory used for an unexpectedly large file; a first line longer than this
    // is cut off.
    QByteArray data = f.read(4096);
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // The line is cut out as bytes and decoded afterwards. This works because a '\n' byte never
    // occurs inside a multi-byte UTF-8 character. Without a line break the whole block counts as
    // the line.
    const qsizetype end = data.indexOf('\n');
    QString line = QString::fromUtf8(end < 0 ? data : data.left(end));
    // Handles files with CR LF endings: "Deutsch\r\n" is cut at '\n' to "Deutsch\r" and ends as
    // "Deutsch".
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace com_settings
