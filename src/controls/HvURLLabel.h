// An underlined link label. A click raises OnClick; only without an OnClick handler does it
// open URL, and then only http, https and mailto addresses, through ui::service().openUrl
// (never a program or a local file).
// The link colour is the label's FontColor (navy when new); under a dark palette (the
// button colour not light: 0.299 R + 0.587 G + 0.114 B < 127) it is $FFDD8E. It is taken
// again on every palette and style change (AdjustLinkColor).
#pragma once
#include "HvControlTypes.h"

#include <QLabel>

class THvURLLabel : public QLabel {
    Q_OBJECT
public:
    explicit THvURLLabel(QWidget* AParent = nullptr);

    QString URL;
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor AValue);
    TNotifyEvent OnClick;

    void AdjustLinkColor();
    // The colour the text is painted in now.
    TColor LinkColor() const { return FLinkColor; }
    void Click();

    // True for the addresses a link may open.
    static bool IsOpenableURL(const QString& AURL);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void changeEvent(QEvent*) override;

private:
    TColor FFontColor = clNavy;
    TColor FLinkColor = clNavy;
    bool FPressed = false;
    bool FAdjusting = false;
};
