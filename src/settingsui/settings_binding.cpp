/*
 * Moves values between controls and object properties, one table row per pair. Load reads the
 * property, passes it through the row's Show function and sets the control; Store reads the
 * control, passes it through Take and writes the property. FLeft remembers per row what the
 * control held after either step, and Store and Changed compare against it; without an earlier
 * Load, Store writes whatever the controls hold. Some combo box converters check against the items
 * present, so the boxes must be filled before loading.
 */
#include "settings_binding.h"

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace settings_binding {

namespace {

QVariant Same(const QVariant& V, QWidget*, std::optional<QVariant>&) { return V; }
QVariant Taken(const QVariant& V, const QVariant&, QWidget*) { return V; }

int ComboCount(QWidget* AControl) {
    const auto* c = qobject_cast<QComboBox*>(AControl);
    return c ? c->count() : 0;
}

// The root itself may be the control; otherwise all its descendants are searched by name.
QWidget* FindControl(QWidget* ARoot, const QString& AName) {
    if (!ARoot) return nullptr;
    if (ARoot->objectName() == AName) return ARoot;
    return ARoot->findChild<QWidget*>(AName);
}

} // namespace

// The clamp keeps zero and negative input away from the logarithm: 0.0001 gives -80 dB, 1 gives 0
// dB and 1000 gives 60 dB.
double RatioToDecibels(double ARatio) { return 20.0 * std::log10(std::clamp(ARatio, kMinRatio, kMaxRatio)); }
double DecibelsToRatio(double ADecibels) { return std::clamp(std::pow(10.0, ADecibels / 20.0), kMinRatio, kMaxRatio); }

TConverter Boolean() {
    return {"checked", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toBool()); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(V.toBool()); }};
}

TConverter BooleanAsInt() {
    return {"checked", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toInt() != 0); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(V.toBool() ? 1 : 0); }};
}

// A fraction is rounded on storing, halves away from zero: 2.5 stores 3.
TConverter Integer() {
    return {"value", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toInt()); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(int(std::lround(V.toDouble()))); }};
}

TConverter Text() { return {"text", &Same, &Taken}; }

TConverter ItemIndex() {
    return {"currentIndex", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toInt()); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(V.toInt()); }};
}

// With AOffset 1, value 3 shows item 2, and item 2 stores 3. A box with nothing selected has index
// -1, which is raised to 0 and so stores AOffset itself.
TConverter EnumWithOffset(int AOffset) {
    return {"currentIndex",
            [AOffset](const QVariant& V, QWidget* C, std::optional<QVariant>&) {
                const int item = V.toInt() - AOffset;
                return QVariant(item >= 0 && item < ComboCount(C) ? item : 0);
            },
            [AOffset](const QVariant& V, const QVariant&, QWidget*) { return QVariant(std::max(0, V.toInt()) + AOffset); }};
}

TConverter EnumWithFallback(int AFallback) {
    return {"currentIndex",
            [AFallback](const QVariant& V, QWidget* C, std::optional<QVariant>&) {
                const int item = V.toInt();
                return QVariant(item >= 0 && item < ComboCount(C) ? item : AFallback);
            },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(V.toInt()); }};
}

TConverter ItemText(const QString& ADefault) {
    return {"currentText",
            [ADefault](const QVariant& V, QWidget* C, std::optional<QVariant>&) {
                const auto* c = qobject_cast<QComboBox*>(C);
                const QString s = V.toString();
                // A fixed list ignores a text it does not hold and would keep its earlier choice,
                // so the default is set instead; an editable box takes the text as it is.
                return QVariant(c && c->findText(s, Qt::MatchExactly) < 0 && !c->isEditable() ? ADefault : s);
            },
            &Taken};
}

TConverter Percent() {
    return {"currentText",
            [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(QStringLiteral("%1%").arg(V.toInt())); },
            [](const QVariant& V, const QVariant&, QWidget*) {
                // Nine digits at most keep the number within an int. "75 %" gives 75; "abc" or a
                // number of ten digits does not match and gives 100.
                static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,9})\\s*%?\\s*$"));
                const QRegularExpressionMatch m = re.match(V.toString());
                return QVariant(m.hasMatch() ? m.captured(1).toInt() : 100);
            }};
}

TConverter MsAsSeconds(bool ARound) {
    return {"value", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toDouble() / 1000.0); },
            [ARound](const QVariant& V, const QVariant&, QWidget*) {
                const double s = V.toDouble();
                if (ARound) return QVariant(int(std::lround(s * 1000.0)));
                // A product can land just below a whole millisecond, and plain truncation would
                // then lose one. Rounding to microseconds first absorbs that: 0.3 s gives 300000
                // and then 300, while 0.2999 s gives 299900 and then 299.
                const double us = std::round(s * 1000000.0);
                return QVariant(int(std::trunc(us / 1000.0)));
            },
            true};
}

TConverter MsAsWholeSeconds() {
    // 2750 ms shows as 2; left alone it stays 2750, while changing the box to 3 stores 3000.
    return {"value", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toInt() / 1000); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(int(std::lround(V.toDouble())) * 1000); },
            true};
}

TConverter Number() {
    return {"value", [](const QVariant& V, QWidget*, std::optional<QVariant>&) { return QVariant(V.toDouble()); },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(V.toDouble()); }, true};
}

TConverter DecibelsAsRatio() {
    return {"value",
            [](const QVariant& V, QWidget*, std::optional<QVariant>& AWriteBack) {
                const double r = V.toDouble();
                // NaN becomes ratio 1, which is 0 dB. NaN differs from every number, so the next
                // test writes the 1 back; a stored 2000 shows as 60 dB and is written back as
                // 1000.
                const double limited = std::clamp(std::isnan(r) ? 1.0 : r, kMinRatio, kMaxRatio);
                if (limited != r) AWriteBack = limited;
                return QVariant(RatioToDecibels(limited));
            },
            [](const QVariant& V, const QVariant&, QWidget*) { return QVariant(DecibelsToRatio(V.toDouble())); },
            true};
}

TConverter Lines() {
    return {"plainText",
            [](const QVariant& V, QWidget*, std::optional<QVariant>&) {
                if (V.typeId() == QMetaType::QStringList) return QVariant(V.toStringList().join(QLatin1Char('\n')));
                QString s = V.toString();
                s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                return QVariant(s);
            },
            [](const QVariant& V, const QVariant& AStored, QWidget*) {
                // Empty lines at the end are dropped, so a text property gets no break after its
                // last line. The type of the stored value decides between a list and a joined
                // text.
                QStringList lines = V.toString().split(QLatin1Char('\n'));
                while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
                if (AStored.typeId() == QMetaType::QStringList) return QVariant(lines);
                return QVariant(lines.join(QLatin1String("\r\n")));
            }};
}

TConverter RadioGroup(const QStringList& AButtons) {
    // No single property holds the choice, so the name is empty: Show checks the button itself and
    // Take looks for the checked one.
    return {QByteArray(),
            [AButtons](const QVariant& V, QWidget* C, std::optional<QVariant>&) {
                const int item = V.toInt();
                if (item >= 0 && item < AButtons.size())
                    if (auto* b = C->findChild<QAbstractButton*>(AButtons[item])) b->setChecked(true);
                return QVariant();
            },
            [AButtons](const QVariant&, const QVariant&, QWidget* C) {
                for (int i = 0; i < AButtons.size(); ++i)
                    if (auto* b = C->findChild<QAbstractButton*>(AButtons[i]); b && b->isChecked()) return QVariant(i);
                return QVariant();
            }};
}

TConverter NoneColor() {
    return {"color",
            [](const QVariant& V, QWidget*, std::optional<QVariant>&) {
                const qint32 c = V.toInt();
                if (c == kNoneColor) return QVariant(QColor());
                // Red sits in the lowest byte: 0x0080FF gives red 255, green 128 and blue 0.
                return QVariant(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            },
            [](const QVariant& V, const QVariant&, QWidget*) {
                const QColor c = V.value<QColor>();
                if (!c.isValid()) return QVariant(kNoneColor);
                return QVariant(qint32(c.red() | (c.green() << 8) | (c.blue() << 16)));
            }};
}

QVariant ReadSetting(const QObject* AObject, const QByteArray& AKey) {
    if (!AObject) return {};
    const int i = AObject->metaObject()->indexOfProperty(AKey.constData());
    if (i < 0) return {};
    return AObject->metaObject()->property(i).read(AObject);
}

bool WriteSetting(QObject* AObject, const QByteArray& AKey, const QVariant& AValue) {
    if (!AObject) return false;
    const int i = AObject->metaObject()->indexOfProperty(AKey.constData());
    if (i < 0) return false;
    const QMetaProperty p = AObject->metaObject()->property(i);
    // An enumeration property is written by number, whatever type the converter returned.
    if (p.isEnumType()) return p.write(AObject, AValue.toInt());
    return p.write(AObject, AValue);
}

// The table keeps a bare pointer and does not own the object, which must outlive the table's use.
// Rows are stored in the order they were added, so of two rows on one setting the later is written
// last.
void TBindingTable::Add(const QString& AControl, QObject* AObject, const char* AKey, TConverter AConverter) {
    FRows.push_back({AControl, AObject, QByteArray(AKey), std::move(AConverter)});
}

QVariant TBindingTable::Shown(QWidget* AControl, const TBindingRow& ARow) {
    if (!AControl || ARow.Converter.ControlProperty.isEmpty()) return {};
    return AControl->property(ARow.Converter.ControlProperty.constData());
}

void TBindingTable::LoadRow(QWidget* ARoot, std::size_t AIndex) const {
    const TBindingRow& R = FRows[AIndex];
    if (FLeft.size() < FRows.size()) FLeft.resize(FRows.size());
    // Cleared first, so a row whose control or object is missing counts as unknown, not as
    // unchanged.
    FLeft[AIndex] = QVariant();
    QWidget* c = FindControl(ARoot, R.Control);
    if (!c || !R.Object) return;
    std::optional<QVariant> writeBack;
    const QVariant shown = R.Converter.Show(ReadSetting(R.Object, R.Key), c, writeBack);
    if (writeBack) WriteSetting(R.Object, R.Key, *writeBack);
    if (R.Converter.ControlProperty.isEmpty()) return;
    c->setProperty(R.Converter.ControlProperty.constData(), shown);
    // What the control holds now: a number box keeps the value rounded to its decimals.
    FLeft[AIndex] = Shown(c, R);
}

void TBindingTable::Load(QWidget* ARoot) const {
    for (std::size_t i = 0; i < FRows.size(); ++i) LoadRow(ARoot, i);
}

void TBindingTable::Store(QWidget* ARoot) const {
    if (FLeft.size() < FRows.size()) FLeft.resize(FRows.size());
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TBindingRow& r = FRows[i];
        QWidget* c = FindControl(ARoot, r.Control);
        if (!c || !r.Object) continue;
        const QVariant shown = Shown(c, r);
        // 260 ms in a box of tenths reads back as 0.3 after loading; if it still reads 0.3 here,
        // the setting stays 260 instead of becoming 300.
        if (r.Converter.KeepsUnchanged && shown.isValid() && FLeft[i].isValid() && shown == FLeft[i]) continue;
        const QVariant v = r.Converter.Take(shown, ReadSetting(r.Object, r.Key), c);
        if (v.isValid()) WriteSetting(r.Object, r.Key, v);
        // This is the new reference, so a second Store without edits skips the rows that keep
        // unchanged values.
        FLeft[i] = shown;
    }
}

// An edit not yet stored in a matching control is replaced by the setting.
void TBindingTable::Reload(QWidget* ARoot, const QObject* AObject, const QByteArray& AKey) const {
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Object == AObject && FRows[i].Key == AKey) LoadRow(ARoot, i);
}

bool TBindingTable::Changed(QWidget* ARoot, const QString& AControl) const {
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Control != AControl) continue;
        const QVariant shown = Shown(FindControl(ARoot, AControl), FRows[i]);
        // The size test covers a call before any load. The first row with this control name
        // decides, and a radio group counts as changed because it has no property to compare.
        return !(shown.isValid() && i < FLeft.size() && FLeft[i].isValid() && shown == FLeft[i]);
    }
    return true;
}

QStringList TBindingTable::Unresolved(QWidget* ARoot) const {
    QStringList out;
    for (const TBindingRow& r : FRows) {
        QWidget* c = FindControl(ARoot, r.Control);
        const bool prop = r.Object && r.Object->metaObject()->indexOfProperty(r.Key.constData()) >= 0;
        // Setting an undeclared name would quietly create a dynamic property on the control, so
        // only the properties its meta-object declares count here.
        const bool ctrlProp = c && (r.Converter.ControlProperty.isEmpty() ||
                                    c->metaObject()->indexOfProperty(r.Converter.ControlProperty.constData()) >= 0);
        if (!c || !prop || !ctrlProp) out << r.Control + QStringLiteral(" -> ") + QString::fromLatin1(r.Key);
    }
    return out;
}

} // namespace settings_binding
