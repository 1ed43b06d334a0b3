// Slider controls over THvTrackBar.
//
// TTBar: the accessible track bar with mouse events of its own, each raised after the
// slider's own handling: OnMouseDown / OnMouseUp for the left button, OnMouseMove for every
// move (also without a button), OnMouseRight for the right button going down.
//
// TLBar: a TTBar that edits a fractional Value in a unit, with a caption label on its left
// and a value label on its right (siblings of the bar, placed by PlaceLabels whenever the
// bar moves or resizes). The slider's integer position is Value x round(10^Prec).
// What a caller relies on:
// - SetValue clamps below MinValue only; the slider keeps itself within its range, and when
//   that moved it Value is recomputed from the position. A value that changes the position
//   raises OnValueChange twice (once from the slider's change, once from SetValue); one that
//   leaves the position where it was raises it once and keeps the unrounded value.
// - The label reads the value with Prec decimals ("." in every locale), a blank and the unit,
//   with "+" in front of values of 0 and above when ShowSign is set.
// - Until Prec is set the value shown is the slider's Max.
// - The owner calls Loaded() once the bar is set up (what form loading did): the label is
//   brought up to date.
#pragma once
#include "HvAccessibleControls.h"

#include <QLabel>
#include <QPointer>

class TTBar : public THvTrackBar {
    Q_OBJECT
public:
    explicit TTBar(QWidget* AParent = nullptr);

    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseRight;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
};

class TLBar : public TTBar {
    Q_OBJECT
public:
    explicit TLBar(QWidget* AParent = nullptr);
    ~TLBar() override;

    QString Caption() const;
    // Also sets AccessibleName.
    void SetCaption(const QString& AValue);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int AValue);
    float Value() const { return FValue; }
    void SetValue(float AValue);
    float MinValue() const { return FMinValue; }
    void SetMinValue(float AValue);
    float MaxValue() const { return FMaxValue; }
    void SetMaxValue(float AValue);
    int Prec() const { return FPrec; }
    void SetPrec(int AValue);
    QString _unit() const { return F_unit; }
    void Set_unit(const QString& AValue);
    bool ShowSign() const { return FShowSign; }
    void SetShowSign(bool AValue);

    TNotifyEvent OnValueChange;

    // Brings the value label up to date (after the owner set the bar up).
    void Loaded();
    void UpdateValueLabel();
    void PlaceLabels();

    QLabel* CaptionLabel() const { return FCaptionLabel; }
    QLabel* ValueLabel() const { return FValueLabel; }

    // A screen reader reads the value label's text ("-3.0 dB"), or with OnGetAccessibleValue
    // set the track bar's rule (the position in decimal, rewritten by the handler). The value
    // interface answers Value, MinValue, MaxValue and a step of 1 / multiplier, and a value
    // set through it is SetValue.
    QString AccValue() const override;
    QVariant AccCurrentValue() const override { return double(FValue); }
    QVariant AccMinimumValue() const override { return double(FMinValue); }
    QVariant AccMaximumValue() const override { return double(FMaxValue); }
    QVariant AccStepSize() const override { return FMultiplier > 0 ? 1.0 / FMultiplier : 1.0; }
    void AccSetValue(const QVariant& AValue) override { SetValue(float(AValue.toDouble())); }

protected:
    void Changed() override;
    bool event(QEvent*) override;

private:
    QPointer<QLabel> FCaptionLabel;
    QPointer<QLabel> FValueLabel;
    int FLabelSpacing = 0;
    float FValue = 0, FMinValue = 0, FMaxValue = 0;
    int FPrec = 0;
    QString F_unit;
    bool FShowSign = false;
    int FMultiplier = 0;
};
