/*
 * Rewrites the texts of a live object tree from one language file, in two passes. The first goes
 * through the keys of the given section and sets the text of the object whose name matches; the
 * second looks up the text each widget or action now shows in a table of whole strings. Both go
 * through SetTextProp, which maps the names "Caption" and "Hint" to the fitting Qt property, and
 * the second reads through GetTextProp, so the two must keep the same order of cases.
 */
#include "lang_1.h"

#include "hv_inifile.h"
#include "hv_utils_ui.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace lang_1 {

namespace {

// The first match in list order wins, so of two components whose names differ only in case the
// later one is not reached by key.
QObject* findComponent(const QList<QObject*>& components, const QString& name) {
    for (QObject* o : components)
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return o;
    return nullptr;
}

// The tab widget that shows `w` as a page, with the page's index.
QTabWidget* tabOf(const QWidget* w, int& index) {
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the grandparent
    // of a page. A widget deeper inside a page fails one of the two casts and gives nullptr.
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(w)) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The Qt property that stands for a caption on this kind of object; empty when none.
const char* captionProperty(const QObject* obj) {
    if (qobject_cast<const QAction*>(obj) || qobject_cast<const QLabel*>(obj) || qobject_cast<const QAbstractButton*>(obj))
        return "text";
    // Must come before the window test below: a QMenu is a popup window and would otherwise get
    // "windowTitle", which is not the text shown in the menu bar.
    if (qobject_cast<const QMenu*>(obj) || qobject_cast<const QGroupBox*>(obj))
        return "title";
    if (qobject_cast<const QDockWidget*>(obj))
        return "windowTitle";
    if (auto* w = qobject_cast<const QWidget*>(obj); w && w->isWindow())
        return "windowTitle";
    return nullptr;
}

} // namespace

// A real or dynamic property of exactly this name (case matters) goes first; only then do the
// aliases "Caption" and "Hint" apply, in any case. When it returns false, `value` is untouched.
bool GetTextProp(const QObject* obj, const QString& propName, QString& value) {
    const QByteArray name = propName.toLatin1();
    if (obj->metaObject()->indexOfProperty(name.constData()) >= 0 || obj->dynamicPropertyNames().contains(name)) {
        value = obj->property(name.constData()).toString();
        return true;
    }
    if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        // The tab is tried before the object's own caption, so a group box used as a tab page
        // gives its tab text and not its title.
        if (auto* w = qobject_cast<const QWidget*>(obj)) {
            int index = -1;
            if (QTabWidget* tabs = tabOf(w, index)) {
                value = tabs->tabText(index);
                return true;
            }
        }
        if (const char* p = captionProperty(obj)) {
            value = obj->property(p).toString();
            return true;
        }
        return false;
    }
    if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0 &&
        (obj->isWidgetType() || qobject_cast<const QAction*>(obj))) {
        value = obj->property("toolTip").toString();
        return true;
    }
    return false;
}

// Mirrors GetTextProp case by case; a change to one needs the same change in the other, or the
// whole-text pass would read one text and overwrite another.
bool SetTextProp(QObject* obj, const QString& propName, const QString& value) {
    const QByteArray name = propName.toLatin1();
    if (obj->metaObject()->indexOfProperty(name.constData()) >= 0 || obj->dynamicPropertyNames().contains(name))
        return obj->setProperty(name.constData(), value);
    if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        if (auto* w = qobject_cast<QWidget*>(obj)) {
            int index = -1;
            if (QTabWidget* tabs = tabOf(w, index)) {
                tabs->setTabText(index, value);
                return true;
            }
        }
        if (const char* p = captionProperty(obj))
            return obj->setProperty(p, value);
        return false;
    }
    if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0 &&
        (obj->isWidgetType() || qobject_cast<QAction*>(obj)))
        return obj->setProperty("toolTip", value);
    return false;
}

QString DequoteValue(const QString& value) {
    const QChar q = QLatin1Char('\'');
    // The size test keeps a lone quote as it is, since that one character would count as both the
    // opening and the closing one. 'Don''t' in quotes becomes Don't.
    if (value.size() < 2 || value.front() != q || value.back() != q)
        return value;
    QString inner = value.mid(1, value.size() - 2);
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    return inner;
}

void TranslateComponent(QObject* root, const QString& langFile, const QString& section, const QString& propName,
                        bool withFrames) {
    if (!root || langFile.isEmpty())
        return;
    const THvMemIniFile ini(langFile);
    if (ini.ReadError())
        return;

    // Keys are lower-cased so that the lookup ignores case; of keys that differ only in case the
    // first in the file wins.
    QHash<QString, QString> whole;
    for (const auto& [key, value] : ini.ReadSectionPairs(QStringLiteral("TranslationStrings")))
        if (!whole.contains(key.toLower()))
            whole.insert(key.toLower(), ini.ReadString(QStringLiteral("TranslationStrings"), key, QString()));

    const QList<QObject*> rootComponents = hv_utils::OwnedComponents(root);
    std::vector<QList<QObject*>> frames;
    if (withFrames)
        for (QObject* o : rootComponents)
            if (hv_utils::IsFrame(o)) {
                frames.push_back(hv_utils::OwnedComponents(o));
            }

    // Names are handled before whole texts, so the second pass sees what this one has set: a
    // caption translated by name is looked up in its new form.
    for (const QString& key : ini.ReadSection(section)) {
        if (key == QLatin1String("@")) {
            auto* w = qobject_cast<QWidget*>(root);
            // The current title is the default, so a key that yields no value leaves the window's
            // title standing. Frames and child widgets have no title to set here.
            if (w && w->isWindow() && !hv_utils::IsFrame(w))
                w->setWindowTitle(DequoteValue(ini.ReadString(section, key, w->windowTitle())));
            continue;
        }
        const QString value = DequoteValue(ini.ReadString(section, key, QStringLiteral("~StringLoadError")));
        if (QObject* o = findComponent(rootComponents, key))
            SetTextProp(o, propName, value);
        for (const QList<QObject*>& frame : frames)
            if (QObject* o = findComponent(frame, key))
                SetTextProp(o, propName, value);
    }

    if (whole.isEmpty())
        return;
    auto translateWhole = [&](const QList<QObject*>& components) {
        for (QObject* o : components) {
            if (!o->isWidgetType() && !qobject_cast<QAction*>(o))
                continue;
            QString text;
            if (!GetTextProp(o, propName, text) || text.isEmpty())
                continue;
            // A table key "Cancel" also matches a button that shows "CANCEL". An empty translation
            // keeps the present text instead of blanking it.
            const auto it = whole.constFind(text.toLower());
            if (it != whole.cend() && !it->isEmpty())
                SetTextProp(o, propName, *it);
        }
    };
    translateWhole(rootComponents);
    for (const QList<QObject*>& frame : frames)
        translateWhole(frame);
}

} // namespace lang_1
