#pragma once

#include <QObject>
#include <QStringList>

// The sender of an event handler.
using TObject = QObject;

// The non-visual base of the form library: a component has an owner, which
// deletes it with itself.
class TComponent : public QObject
{
    Q_OBJECT
public:
    explicit TComponent(QObject *owner = nullptr) : QObject(owner) {}
    QObject *Owner() const { return parent(); }
};

using TStrings = QStringList;
using TStringList = QStringList;
