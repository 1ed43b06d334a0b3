// The binding kit of the settings cards: a row ties a control (by object name) to a published
// property of a settings object through a converter; a card keeps all its rows in one table,
// which loads every control from the settings and stores every control back.
//
// Converters read and write one property of the control (check box "checked", number box
// "value", combo box "currentIndex" or "currentText", edit box "text", memo "plainText"). A
// store that gives no value (a radio group with nothing checked) leaves the setting alone.
#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace settings_binding {

struct TConverter {
    // The control's property the row reads and writes.
    QByteArray ControlProperty;
    // The stored value as the control shows it. Setting AWriteBack stores a corrected value
    // into the settings object at once (a value outside its limits).
    std::function<QVariant(const QVariant& AStored, QWidget* AControl, std::optional<QVariant>& AWriteBack)> Show;
    // The control's value as it is stored; an invalid result leaves the setting alone.
    std::function<QVariant(const QVariant& AShown, const QVariant& AStored, QWidget* AControl)> Take;
    // The control shows the setting to its own precision (a number box's decimals, whole
    // seconds, decibels): a control that still shows what the load put in it leaves the
    // setting alone, so an unchanged 0.25 s in a box of tenths stays 0.25. Other rows store
    // what they show (a combo box stores the item it put in place of an unknown value).
    bool KeepsUnchanged = false;
};

// A check box and a Boolean.
TConverter Boolean();
// A check box and an integer 1 or 0.
TConverter BooleanAsInt();
// A number box and an integer.
TConverter Integer();
// An edit box and a text.
TConverter Text();
// A combo box's item index and an integer.
TConverter ItemIndex();
// A combo box and an enumeration shifted by AOffset: value v shows item v - AOffset when that
// item exists, else item 0; item n stores n + AOffset.
TConverter EnumWithOffset(int AOffset);
// A combo box and an enumeration: value v shows item v when it exists, else item AFallback.
TConverter EnumWithFallback(int AFallback);
// A combo box's text: a stored text the list does not hold shows ADefault.
TConverter ItemText(const QString& ADefault);
// A combo box of "NNN%" texts and an integer percentage; an unreadable text stores 100.
TConverter Percent();
// A number box of seconds and milliseconds: ARound rounds to the millisecond, otherwise the
// seconds are truncated to the millisecond (after rounding to a microsecond, so 0.3 s is 300).
// An unchanged box keeps the setting.
TConverter MsAsSeconds(bool ARound);
// A number box of whole seconds and milliseconds (the milliseconds below a second of a
// changed value are cut; an unchanged box keeps the setting).
TConverter MsAsWholeSeconds();
// A number box of decibels and a linear ratio limited to 0.0001 .. 1000; a stored ratio
// outside the limits is written back limited when it is shown. An unchanged box keeps the
// setting.
TConverter DecibelsAsRatio();
// A number box and a floating-point setting, unconverted; an unchanged box keeps the setting.
TConverter Number();
// A memo and a list of lines (a text property stores the lines joined by CR LF).
TConverter Lines();
// Radio buttons (object names in item order, looked up under the row's control, which is
// their container) and an item index; none checked leaves the setting alone.
TConverter RadioGroup(const QStringList& AButtons);
// A colour control's "color" property (a QColor; invalid = none) and a $BBGGRR colour where
// 0x1FFFFFFF stands for none.
TConverter NoneColor();

inline constexpr qint32 kNoneColor = 0x1FFFFFFF;
// Limits of stored linear ratios.
inline constexpr double kMinRatio = 0.0001;
inline constexpr double kMaxRatio = 1000.0;
double RatioToDecibels(double ARatio);
double DecibelsToRatio(double ADecibels);

struct TBindingRow {
    QString Control;
    QObject* Object = nullptr;
    QByteArray Key;
    TConverter Converter;
};

class TBindingTable {
public:
    void Add(const QString& AControl, QObject* AObject, const char* AKey, TConverter AConverter);
    const std::vector<TBindingRow>& Rows() const { return FRows; }

    // Every row into its control found under ARoot.
    void Load(QWidget* ARoot) const;
    // Every control back into its setting; a row whose converter keeps unchanged values and
    // whose control still shows what the last load or store left in it is left alone.
    void Store(QWidget* ARoot) const;
    // The rows of that setting only (after another dialog wrote it).
    void Reload(QWidget* ARoot, const QObject* AObject, const QByteArray& AKey) const;
    // True when the control of that name shows another value than the last load or store
    // left in it (or nothing is known of it): Store would write its setting.
    bool Changed(QWidget* ARoot, const QString& AControl) const;
    // "control -> key" of each row whose control or property does not exist (empty: all
    // rows resolve).
    QStringList Unresolved(QWidget* ARoot) const;

private:
    void LoadRow(QWidget* ARoot, std::size_t AIndex) const;
    // The control's value, as the property the row reads (invalid: the row has none).
    static QVariant Shown(QWidget* AControl, const TBindingRow& ARow);
    std::vector<TBindingRow> FRows;
    // Per row: the control's value as the last load or store left it (invalid: not known).
    mutable std::vector<QVariant> FLeft;
};

// The setting of a row in its object (an invalid value when the object has no such property).
QVariant ReadSetting(const QObject* AObject, const QByteArray& AKey);
// Writes through the property system; false when the property is missing or refuses the value.
bool WriteSetting(QObject* AObject, const QByteArray& AKey, const QVariant& AValue);

} // namespace settings_binding
