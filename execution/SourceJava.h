#pragma once
#include <QString>

namespace talvane {

struct SourceRun;

// A Java 11 program over JDBC (a PreparedStatement), with its run command in a comment.
QString javaSource(const SourceRun &run);
// A text as a Java string literal, in ASCII.
QString javaString(const QString &text);

} // namespace talvane
