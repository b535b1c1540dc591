#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <stdexcept>

namespace testenv {

// The descendant of `parent` of type T with this object name. A missing one fails the test
// at once (the exception ends the test body) instead of crashing the suite on a null pointer.
template<typename T>
T* child(const QObject* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found) {
        ADD_FAILURE() << "no child " << name.toStdString() << " of the requested type";
        throw std::runtime_error("missing child " + name.toStdString());
    }
    return found;
}

} // namespace testenv
