// A colour picker in a combo box: "Default" (no colour of its own), the standard and extended
// colours by name, the system's window colours, the custom colour chosen last, and
// "Custom..." which opens the colour dialog (its custom colours are the profile's). Each item
// shows a swatch and a readable name. The colour is the "color" property (an invalid QColor
// is "Default"), so the binding kit's NoneColor converter takes it as it is.
#pragma once
#include <QColor>
#include <QComboBox>

class TColorPickBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged USER true)
public:
    explicit TColorPickBox(QWidget* AParent = nullptr);

    QColor color() const { return FColor; }
    void setColor(const QColor& AColor);
    // The item "Custom...": the colour dialog; its colour is selected when confirmed.
    void PickCustom();

signals:
    void colorChanged(const QColor& AColor);

private:
    void Activated(int AIndex);
    int CustomSlot();
    QColor FColor;
    int FShown = 0;
};
