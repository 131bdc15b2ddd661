#pragma once

// Lets QCOMPARE print std::string values (and lists of them) when they differ.

#include <QtTest>

#include <string>
#include <vector>

namespace QTest {

template <>
inline char *toString(const std::string &text)
{
    return QTest::toPrettyCString(text.data(), qsizetype(text.size()));
}

template <>
inline char *toString(const std::vector<std::string> &texts)
{
    QByteArray joined = "{";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char *one = toString(texts[i]);
        joined += one;
        joined += i + 1 < texts.size() ? ", " : "";
        delete[] one;
    }
    return qstrdup(joined + "}");
}

} // namespace QTest
