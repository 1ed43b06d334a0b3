// The advanced settings table ("Advanced"): 81 rarely changed options of the player and the
// system settings, one row each (a readable text and the value). Boolean options are chosen
// from "True"/"False"; numbers and texts are typed. OK checks every row before writing any:
// a value its option cannot take keeps the dialog open and writes nothing; otherwise every
// row is written by its property name and the restart note shown. Nothing is saved to disk
// here.
#pragma once
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class TAdvancedSettingsFrm;
}
class QLabel;
class QPushButton;
class QTableWidget;

// Name/value pairs in insertion order with the internal name of each row ("PlayerIni." or
// "SystemIni." and a published property's name).
class TSettingsStringList {
public:
    void Add(const QString& AName, const QString& AValue, const QString& AInternalName);
    int Count() const { return int(FNames.size()); }
    QString Name(int AIndex) const { return FNames.value(AIndex); }
    QString Value(int AIndex) const { return FValues.value(AIndex); }
    QString GetInternalName(int AIndex) const { return FInternalNames.value(AIndex); }
    // "name=value" lines.
    QString Text() const;

private:
    QStringList FNames;
    QStringList FValues;
    QStringList FInternalNames;
};

class TAdvancedSettingsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TAdvancedSettingsFrm(QWidget* AParent = nullptr);
    ~TAdvancedSettingsFrm() override;

    // The rows with their current values, into the grid.
    void FillTable();
    // OK: checked, written, the note; false (the dialog stays) when a value is refused.
    bool Button1Click();

    TSettingsStringList Settings;
    QLabel* Label1 = nullptr;
    QTableWidget* VL = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    // The settings written by the last OK (object and property), for the opener to show again.
    QList<QPair<QObject*, QByteArray>> Written;

private:
    std::unique_ptr<Ui::TAdvancedSettingsFrm> FUi;
};

namespace frm_advancedsettings {

struct TRowDef {
    const char* Text;
    const char* InternalName;
};
// The 81 rows in order.
const QList<TRowDef>& Rows();

// The settings object and property of an internal name (nullptr for an unknown prefix).
QObject* ObjectOf(const QString& AInternalName, QByteArray& AProperty);

// Shows the table modally over AOwner; the settings written on OK (nothing on Cancel).
QList<QPair<QObject*, QByteArray>> ShowAdvancedSettings(QWidget* AOwner);

} // namespace frm_advancedsettings
