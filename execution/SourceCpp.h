#pragma once
#include <QString>

namespace talvane {

struct SourceRun;

// A C++17 program over Qt's QSqlDatabase and QSqlQuery, with its build command in a comment.
QString cppSource(const SourceRun &run);
// A text as the contents of a C++ string literal for QStringLiteral, in ASCII.
QString cppString(const QString &text);

} // namespace talvane
