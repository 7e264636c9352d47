// qt_text.h: the one crossing between the core's byte strings and Qt's text: one byte, one character.
// (Error messages are the exception: they are UTF-8, for file names in any script.)
#pragma once
#include <QString>
#include <string>
#include <string_view>

inline QString ToQt(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToCore(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
