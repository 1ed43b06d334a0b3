// The accessibility bus of a desktop, private to a test: a session D-Bus of its own, through
// which at-spi2-core's bus launcher starts the accessibility bus and its registry when a
// program first asks for them. A program started with environment() (and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) puts its windows on that bus, as it does for a screen
// reader; Client reads and drives them the way a screen reader does (names, roles, states,
// values, actions), over the real AT-SPI interfaces.
//
// The destructor ends the session bus and everything it started, by their process ids.
#pragma once
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

namespace testutil {

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the session bus and asks it for the accessibility bus (which starts it); false
    // with the reason when dbus-daemon or at-spi2-core is missing or does not answer.
    bool start(std::string* AWhy);
    // AEnv with the session bus's address and accessibility always on.
    QProcessEnvironment environment(QProcessEnvironment AEnv = QProcessEnvironment::systemEnvironment()) const;

    // One accessible object: the bus name of its program and its object path.
    struct Node {
        QString Service, Path;
        bool operator==(const Node&) const = default;
    };
    // The program AProcess on the bus, waiting up to AMs for it to register; nullopt when it
    // does not.
    std::optional<Node> application(qint64 AProcess, int AMs = 60000);

    QString name(const Node& ANode);
    // The role's number (AtspiRole; Role below) and the program's name for it.
    int role(const Node& ANode);
    QString roleName(const Node& ANode);
    QList<Node> children(const Node& ANode);
    // The AT-SPI states (AtspiStateType numbers) the object reports.
    QList<int> states(const Node& ANode);
    bool has(const Node& ANode, int AState) { return states(ANode).contains(AState); }
    QStringList actions(const Node& ANode);
    // Does the named action ("Press", "Increase"...); false when the object has none of that
    // name or the program refused it.
    bool act(const Node& ANode, const QString& AAction);
    // The value interface: nullopt without one.
    std::optional<double> value(const Node& ANode);
    bool setValue(const Node& ANode, double AValue);
    // Screen position and size of the object.
    QRect extents(const Node& ANode);

    // The first object below ARoot, depth first, for which AMatch holds (ARoot itself not
    // included); at most ADepth levels down.
    std::optional<Node> find(const Node& ARoot, const std::function<bool(const Node&)>& AMatch, int ADepth = 40);
    // Every object below ARoot (depth first) for which AMatch holds.
    QList<Node> findAll(const Node& ARoot, const std::function<bool(const Node&)>& AMatch, int ADepth = 40);
    // An object of the role whose name is AName (ignoring "&" and case), or that starts with
    // it when APrefix.
    std::optional<Node> byName(const Node& ARoot, const QString& ARole, const QString& AName, bool APrefix = false);
    // The program's top-level window whose name matches AName (whole, case ignored).
    std::optional<Node> window(const Node& AApplication, const QString& AName);

    // AtspiStateType and AtspiRole numbers used by the tests.
    enum State { Enabled = 8, Focusable = 11, Focused = 12, Pressed = 20, Selected = 23, Showing = 25, Visible = 30 };
    enum Role {
        CheckBox = 7, ComboBox = 11, Filler = 20, PageTab = 37, PushButton = 43, RadioButton = 44, Separator = 50,
        Slider = 51, SpinButton = 52, Text = 61, ToggleButton = 62, Unknown = 67, Entry = 79
    };

private:
    QDBusConnection Bus();
    // The daemons' runtime folder: the accessibility bus's socket lies there, under a name
    // that would be the same for every test of the machine in a shared one.
    QTemporaryDir FRuntime;
    QProcess FDaemon;
    QString FAddress;
    QString FConnection;
};

} // namespace testutil
