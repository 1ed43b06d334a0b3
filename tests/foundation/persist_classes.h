// Small settings classes used by the persistence tests.
#pragma once
#include "hv_persist.h"

// Sample QObject classes whose Qt properties cover the kinds of value the persistence tests
// stream: numbers, strings, an enum, flags, colours, a font, lines, bytes, a collection and a
// nested object. The accessors are plain gets and sets on fields, so a test can fill an object,
// write it, read it into a fresh one and compare. The field initialisers serve as the defaults
// that the tests expect to be left out of the text, so changing one changes expected results.
class TTestItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Number READ Number WRITE SetNumber)
public:
    Q_INVOKABLE explicit TTestItem(QObject* parent = nullptr) : TCollectionItem(parent) {}
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    int Number() const { return FNumber; }
    void SetNumber(int v) { FNumber = v; }

private:
    QString FCaption;
    // Starts at -1, so an item whose Number is 0 still differs from a fresh item.
    int FNumber = -1;
};

class TTestSub : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Depth READ Depth WRITE SetDepth)
public:
    Q_INVOKABLE explicit TTestSub(QObject* parent = nullptr) : QObject(parent) {}
    int Depth() const { return FDepth; }
    void SetDepth(int v) { FDepth = v; }

private:
    int FDepth = 3;
};

class TTestBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Volume READ Volume WRITE SetVolume)
public:
    Q_INVOKABLE explicit TTestBase(QObject* parent = nullptr) : QObject(parent) {}
    int Volume() const { return FVolume; }
    void SetVolume(int v) { FVolume = v; }

private:
    // Tests look for 80 to show that Volume was not loaded; keep it different from the values they
    // write.
    int FVolume = 80;
};

class TTestSettings : public TTestBase {
    Q_OBJECT
public:
    // Q_ENUM puts the names into the meta-object, which lets text such as "Mode = mdOff" be
    // matched to a value.
    enum TMode { mdOff, mdAuto, mdManual };
    Q_ENUM(TMode)
    enum TOption { opLoop = 1, opShuffle = 2, opFade = 4 };
    // Each option is one bit, so a set is an OR of them: opShuffle with opFade is 2 | 4 = 6.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

private:
    // Items and Sub have no WRITE accessor, so a reader has to fill the objects that the
    // constructor made.
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(double Level READ Level WRITE SetLevel)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(TColor Back READ Back WRITE SetBack)
    Q_PROPERTY(TColor Fore READ Fore WRITE SetFore)
    Q_PROPERTY(TFontDesc Font READ Font WRITE SetFont)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QByteArray Blob READ Blob WRITE SetBlob)
    Q_PROPERTY(double Stamp READ Stamp WRITE SetStamp)
    Q_PROPERTY(TCollection* Items READ Items)
    Q_PROPERTY(TTestSub* Sub READ Sub)
    Q_PROPERTY(int Always READ Always WRITE SetAlways)
    Q_PROPERTY(int Transient READ Transient WRITE SetTransient STORED false)
    Q_CLASSINFO("nodefault", "Always")

public:
    Q_INVOKABLE explicit TTestSettings(QObject* parent = nullptr)
        : TTestBase(parent), FItems(new TOwnedCollection<TTestItem>(this)), FSub(new TTestSub(this))
    {
    }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& v) { FTitle = v; }
    double Level() const { return FLevel; }
    void SetLevel(double v) { FLevel = v; }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 v) { FBig = v; }
    TMode Mode() const { return FMode; }
    void SetMode(TMode v) { FMode = v; }
    TOptions Options() const { return FOptions; }
    void SetOptions(TOptions v) { FOptions = v; }
    TColor Back() const { return FBack; }
    void SetBack(TColor v) { FBack = v; }
    TColor Fore() const { return FFore; }
    void SetFore(TColor v) { FFore = v; }
    TFontDesc Font() const { return FFont; }
    void SetFont(const TFontDesc& v) { FFont = v; }
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList& v) { FLines = v; }
    QByteArray Blob() const { return FBlob; }
    void SetBlob(const QByteArray& v) { FBlob = v; }
    double Stamp() const { return FStamp; }
    void SetStamp(double v) { FStamp = v; }
    // The typed pointer spares tests a cast on each item; the property reads it as TCollection*,
    // so the template must stay derived from that class.
    TOwnedCollection<TTestItem>* Items() const { return FItems; }
    TTestSub* Sub() const { return FSub; }
    int Always() const { return FAlways; }
    void SetAlways(int v) { FAlways = v; }
    int Transient() const { return FTransient; }
    void SetTransient(int v) { FTransient = v; }

private:
    bool FEnabled = true;
    QString FTitle = QStringLiteral("Main");
    double FLevel = 0;
    qint64 FBig = 0;
    // Not the zero value, so a mode that failed to load can be told from mdOff.
    TMode FMode = mdAuto;
    TOptions FOptions = opLoop;
    TColor FBack = clWindow;
    TColor FFore = clBlack;
    TFontDesc FFont;
    QStringList FLines;
    QByteArray FBlob;
    double FStamp = 0;
    TOwnedCollection<TTestItem>* FItems;
    TTestSub* FSub;
    int FAlways = 1;
    int FTransient = 0;
};
// Without these operators opShuffle | opFade would be an int, which does not convert to TOptions
// by itself.
Q_DECLARE_OPERATORS_FOR_FLAGS(TTestSettings::TOptions)
