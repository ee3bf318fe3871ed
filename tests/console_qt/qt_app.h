#pragma once
// The one application object of the Qt test program: made by its main (qt_test_main.cpp) on the
// stack, so that it goes before the program's statics do.
#include <QApplication>

namespace kmp::console::qt {

inline QApplication& TestApp() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace kmp::console::qt
