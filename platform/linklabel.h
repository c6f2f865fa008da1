#pragma once

#include "platform/classes.h"

#include <QLabel>
#include <QString>

// A label that is a link: it shows its text in the palette's link colour
// (the visited link's once it was followed), takes the focus with Tab,
// shows it, and is followed by a click or by Enter or Space. To assistive
// technology it is a link whose description is the address it leads to,
// and which its press action follows.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget *parent = nullptr);

    // What following the link opens; the handler of Click opens it.
    QString Address() const { return address_; }
    void SetAddress(const QString &address) { address_ = address; }
    bool Visited() const { return visited_; }

    // Follows the link as a click does: marks it visited and emits Click.
    void Follow();

signals:
    // The label's OnClick.
    void Click(TObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString address_;
    bool visited_ = false;
    bool pressed_ = false;
};
