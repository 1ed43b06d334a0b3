/*
 * Runs a private session bus daemon, has it start the accessibility bus, and then reads and drives
 * the accessible objects of programs with blocking D-Bus calls. start() has to succeed before any
 * query: it opens the connection that Bus() later looks up by the name in FConnection, and it
 * stores the address that environment() hands to the program under test. The searches are built on
 * children(), so each object visited costs at least one round trip to its program.
 */
#include "accessibility_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <map>
#include <vector>

namespace testutil {

namespace {

const char* const kAccessible = "org.a11y.atspi.Accessible";
// Limits one call, not a whole search: a walk over a program that hangs can wait this long for
// each object.
constexpr int kCallMs = 15000;

// The processes below APid (children first), from /proc.
std::vector<pid_t> Descendants(pid_t APid) {
    // Parent id to child id, one entry for each child. It is a snapshot: a process started after
    // the scan is not in it.
    std::multimap<pid_t, pid_t> kids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        // /proc also has folders that are not processes, such as "sys".
        if (!ok) continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(entry));
        // The process may have ended since the folder was listed.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Cutting two characters past the last ")" leaves the state first and the parent second:
        // "12 (a b) S 7 ..." becomes "S 7 ...", so process 12 is filed under parent 7.
        if (rest.size() > 1) kids.emplace(pid_t(rest[1].toInt()), pid);
    }
    std::vector<pid_t> out;
    // Adds a process only after everything below it. With 1 the parent of 2 and 2 the parent of 3,
    // the walk from 1 gives 3, 2; the starting process itself is left out.
    std::function<void(pid_t)> walk = [&](pid_t P) {
        const auto range = kids.equal_range(P);
        for (auto it = range.first; it != range.second; ++it) {
            walk(it->second);
            out.push_back(it->second);
        }
    };
    walk(APid);
    return out;
}

QDBusMessage Call(QDBusConnection ABus, const AccessibilityBus::Node& ANode, const char* AInterface, const char* AMethod,
                  const QVariantList& AArgs = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(ANode.Service, ANode.Path, QLatin1String(AInterface), QLatin1String(AMethod));
    m.setArguments(AArgs);
    return ABus.call(m, QDBus::Block, kCallMs);
}

// Get wraps its result in a D-Bus variant, which is unwrapped here. A failed call gives an invalid
// QVariant, by which value() recognises an object without the interface.
QVariant Property(QDBusConnection ABus, const AccessibilityBus::Node& ANode, const char* AInterface, const char* AName) {
    const QDBusMessage r = Call(ABus, ANode, "org.freedesktop.DBus.Properties", "Get",
                                {QLatin1String(AInterface), QLatin1String(AName)});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return QVariant();
    return r.arguments().constFirst().value<QDBusVariant>().variant();
}

QString Plain(QString AText) { return AText.remove(QLatin1Char('&')).trimmed(); }

} // namespace

AccessibilityBus::~AccessibilityBus() {
    // An empty name means that start() gave up before it opened a connection.
    if (!FConnection.isEmpty()) QDBusConnection::disconnectFromBus(FConnection);
    if (!FConnection.isEmpty()) QDBusConnection::disconnectFromBus(FConnection + QStringLiteral("-session"));
    if (FDaemon.state() == QProcess::NotRunning) return;
    // What the session bus started (the bus launcher, the accessibility bus, its registry),
    // the deepest first, then the bus itself.
    const std::vector<pid_t> started = Descendants(pid_t(FDaemon.processId()));
    // The list was taken while the daemon still ran: once a parent ends, its children pass to
    // another parent and a walk from the daemon would miss them.
    for (pid_t p : started) ::kill(p, SIGTERM);
    ::kill(pid_t(FDaemon.processId()), SIGTERM);
    if (!FDaemon.waitForFinished(10000)) {
        FDaemon.kill();
        FDaemon.waitForFinished(10000);
    }
    // One clock for the whole list: the processes share the 10 s, they do not get 10 s each.
    QElapsedTimer t;
    t.start();
    // Signal 0 delivers nothing and only tells whether the process id still exists.
    for (pid_t p : started)
        while (::kill(p, 0) == 0 && t.elapsed() < 10000) QThread::msleep(20);
    for (pid_t p : started)
        if (::kill(p, 0) == 0) ::kill(p, SIGKILL);
}

// Each step needs the one before it, and the first failure ends the start with its reason in AWhy,
// which must not be null. A daemon already running at that point is left for the destructor to
// end.
bool AccessibilityBus::start(std::string* AWhy) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        *AWhy = "dbus-daemon is not installed (scripts/install-deps.sh)";
        return false;
    }
    // The session bus reads this file to learn how to start org.a11y.Bus on demand. Checking it
    // first gives a clear reason instead of a failed call later.
    if (!QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.a11y.Bus.service"))) {
        *AWhy = "at-spi2-core is not installed (scripts/install-deps.sh)";
        return false;
    }
    if (!FRuntime.isValid()) {
        *AWhy = "no runtime folder for the buses";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set on the daemon so that the services it starts inherit it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
    FDaemon.setProcessEnvironment(env);
    // Keeps the daemon's warnings out of the output the address is read from, and lets the failure
    // message below quote them.
    FDaemon.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays the process QProcess started, so processId() is the id the
    // destructor walks from. --print-address=1 writes the address to standard output.
    FDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForStarted(10000)) {
        *AWhy = "dbus-daemon did not start";
        return false;
    }
    // Waits for a complete line in steps of 200 ms, and stops early when the daemon ends.
    QElapsedTimer t;
    t.start();
    while (!FDaemon.canReadLine() && t.elapsed() < 30000 && FDaemon.state() == QProcess::Running) FDaemon.waitForReadyRead(200);
    FAddress = QString::fromLocal8Bit(FDaemon.readLine()).trimmed();
    if (FAddress.isEmpty()) {
        *AWhy = "the session bus gave no address: " + FDaemon.readAllStandardError().toStdString();
        return false;
    }
    // Qt keeps connections by name for the whole process, so the object's address keeps two
    // instances apart. The plain name is the accessibility bus, the one with "-session" the
    // session bus.
    FConnection = QStringLiteral("cv-accessibility-%1").arg(quintptr(this));
    QDBusConnection session = QDBusConnection::connectToBus(FAddress, FConnection + QStringLiteral("-session"));
    if (!session.isConnected()) {
        *AWhy = "no connection to the session bus: " + session.lastError().message().toStdString();
        return false;
    }
    // Asking for the accessibility bus's address starts it.
    const QDBusMessage r = session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                                        QDBus::Block, 60000);
    const QString address = r.arguments().isEmpty() ? QString() : r.arguments().constFirst().toString();
    if (r.type() != QDBusMessage::ReplyMessage || address.isEmpty()) {
        *AWhy = "the accessibility bus did not start: " + r.errorMessage().toStdString();
        return false;
    }
    // The returned object may go at once: Qt keeps the connection open under its name until
    // disconnectFromBus().
    if (!QDBusConnection::connectToBus(address, FConnection).isConnected()) {
        *AWhy = "no connection to the accessibility bus";
        return false;
    }
    // The registry starts on its first call: started here, before a program asks it to take
    // it in, so that on a busy machine the program's one request cannot time out while the
    // registry is still starting (the program would then never be listed).
    const QDBusMessage reg = Bus().call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                       QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                                       QLatin1String(kAccessible), QStringLiteral("GetChildren")),
                                        QDBus::Block, 60000);
    if (reg.type() != QDBusMessage::ReplyMessage) {
        *AWhy = "the accessibility registry did not start: " + reg.errorMessage().toStdString();
        return false;
    }
    return true;
}

// Call it after start(), as FAddress is empty before. An address already in AEnv is replaced, so
// the program joins this bus and not the desktop's own.
QProcessEnvironment AccessibilityBus::environment(QProcessEnvironment AEnv) const {
    AEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    AEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return AEnv;
}

QDBusConnection AccessibilityBus::Bus() { return QDBusConnection(FConnection); }

// The children of the registry's root are the registered programs; the bus tells which process
// owns each one's service name. AProcess must therefore be the program itself, not a script that
// launched it. The list is read at least once, even with AMs 0, and the time is checked only
// between rounds, so slow calls can exceed it.
std::optional<AccessibilityBus::Node> AccessibilityBus::application(qint64 AProcess, int AMs) {
    const Node desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    QElapsedTimer t;
    t.start();
    do {
        for (const Node& app : children(desktop))
            if (qint64(Bus().interface()->servicePid(app.Service).value()) == AProcess) return app;
        QThread::msleep(200);
    } while (t.elapsed() < AMs);
    return std::nullopt;
}

QString AccessibilityBus::name(const Node& ANode) { return Property(Bus(), ANode, kAccessible, "Name").toString(); }

int AccessibilityBus::role(const Node& ANode) {
    const QDBusMessage r = Call(Bus(), ANode, kAccessible, "GetRole");
    return r.arguments().isEmpty() ? -1 : int(r.arguments().constFirst().toUInt());
}

QString AccessibilityBus::roleName(const Node& ANode) {
    const QDBusMessage r = Call(Bus(), ANode, kAccessible, "GetRoleName");
    return r.arguments().isEmpty() ? QString() : r.arguments().constFirst().toString();
}

// A failed call gives an empty list, the same as an object without children.
QList<AccessibilityBus::Node> AccessibilityBus::children(const Node& ANode) {
    QList<Node> out;
    const QDBusMessage r = Call(Bus(), ANode, kAccessible, "GetChildren");
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
    // The reply is an array of (service, path) pairs, unpacked by hand. The begin and end calls
    // must pair up and the fields be read in the order they were sent.
    const QDBusArgument a = r.arguments().constFirst().value<QDBusArgument>();
    a.beginArray();
    while (!a.atEnd()) {
        QString service;
        QDBusObjectPath path;
        a.beginStructure();
        a >> service >> path;
        a.endStructure();
        out << Node{service, path.path()};
    }
    a.endArray();
    return out;
}

QList<int> AccessibilityBus::states(const Node& ANode) {
    QList<int> out;
    const QDBusMessage r = Call(Bus(), ANode, kAccessible, "GetState");
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
    const QList<uint> words = qdbus_cast<QList<uint>>(r.arguments().constFirst());
    // The states arrive as a bit set in 32-bit words, and a state's number is its bit position
    // over all words: bit 25 of word 0 is 25, bit 1 of word 1 is 33.
    for (int w = 0; w < words.size(); ++w)
        for (int b = 0; b < 32; ++b)
            if (words[w] & (1u << b)) out << w * 32 + b;
    return out;
}

// Keeps the order of the reply, because act() uses a name's position as the action's index.
QStringList AccessibilityBus::actions(const Node& ANode) {
    QStringList out;
    const QDBusMessage r = Call(Bus(), ANode, "org.a11y.atspi.Action", "GetActions");
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
    const QDBusArgument a = r.arguments().constFirst().value<QDBusArgument>();
    a.beginArray();
    while (!a.atEnd()) {
        QString name, description, keys;
        a.beginStructure();
        // All three strings are read, though only the name is kept, to match the structure's
        // layout.
        a >> name >> description >> keys;
        a.endStructure();
        out << name;
    }
    a.endArray();
    return out;
}

// DoAction takes an index, so the name is looked up in a freshly read list. The match is exact,
// case included, and the first of equal names wins.
bool AccessibilityBus::act(const Node& ANode, const QString& AAction) {
    const qsizetype i = actions(ANode).indexOf(AAction);
    if (i < 0) return false;
    const QDBusMessage r = Call(Bus(), ANode, "org.a11y.atspi.Action", "DoAction", {int(i)});
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() && r.arguments().constFirst().toBool();
}

std::optional<double> AccessibilityBus::value(const Node& ANode) {
    const QVariant v = Property(Bus(), ANode, "org.a11y.atspi.Value", "CurrentValue");
    if (!v.isValid()) return std::nullopt;
    return v.toDouble();
}

// Set expects its value inside a variant, hence the QDBusVariant. True means only that the program
// answered the call; read value() again to see what the object took.
bool AccessibilityBus::setValue(const Node& ANode, double AValue) {
    const QDBusMessage r = Call(Bus(), ANode, "org.freedesktop.DBus.Properties", "Set",
                                {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"),
                                 QVariant::fromValue(QDBusVariant(AValue))});
    return r.type() == QDBusMessage::ReplyMessage;
}

QRect AccessibilityBus::extents(const Node& ANode) {
    // The argument has to be unsigned, since the C++ type decides the D-Bus type sent; 0 asks for
    // screen coordinates.
    const QDBusMessage r = Call(Bus(), ANode, "org.a11y.atspi.Component", "GetExtents", {uint(0)});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return QRect();
    const QDBusArgument a = r.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    a.beginStructure();
    a >> x >> y >> w >> h;
    a.endStructure();
    return QRect(x, y, w, h);
}

// Descends into matching objects too, so nested matches are all listed. ADepth 1 looks at the
// direct children only, 0 at nothing. It reads the whole tree down to that depth, which makes it
// slower than find() when one object is enough.
QList<AccessibilityBus::Node> AccessibilityBus::findAll(const Node& ARoot, const std::function<bool(const Node&)>& AMatch, int ADepth) {
    QList<Node> out;
    std::function<void(const Node&, int)> walk = [&](const Node& N, int D) {
        if (D >= ADepth) return;
        for (const Node& k : children(N)) {
            if (AMatch(k)) out << k;
            walk(k, D + 1);
        }
    };
    walk(ARoot, 0);
    return out;
}

std::optional<AccessibilityBus::Node> AccessibilityBus::find(const Node& ARoot, const std::function<bool(const Node&)>& AMatch,
                                                              int ADepth) {
    std::optional<Node> found;
    // Returning true unwinds every level at once, so no further calls are made after the first
    // match. An object is tested before those below it.
    std::function<bool(const Node&, int)> walk = [&](const Node& N, int D) {
        if (D >= ADepth) return false;
        for (const Node& k : children(N)) {
            if (AMatch(k)) {
                found = k;
                return true;
            }
            if (walk(k, D + 1)) return true;
        }
        return false;
    };
    walk(ARoot, 0);
    return found;
}

// The role is compared first and exactly, so names are fetched only for objects of that role. With
// APrefix, "open" finds "&Open file"; an empty AName then matches the first object of the role.
std::optional<AccessibilityBus::Node> AccessibilityBus::byName(const Node& ARoot, const QString& ARole, const QString& AName, bool APrefix) {
    const QString want = Plain(AName).toLower();
    return find(ARoot, [&](const Node& N) {
        if (roleName(N) != ARole) return false;
        const QString n = Plain(name(N)).toLower();
        return APrefix ? n.startsWith(want) : n == want;
    });
}

// Looks only at the program's direct children, and returns the first when several windows share
// the name.
std::optional<AccessibilityBus::Node> AccessibilityBus::window(const Node& AApplication, const QString& AName) {
    for (const Node& w : children(AApplication))
        if (Plain(name(w)).compare(Plain(AName), Qt::CaseInsensitive) == 0) return w;
    return std::nullopt;
}

} // namespace testutil
