#pragma once
// What an operator must see of the main window at its own size, on whatever platform and fonts
// the test runs with: every port row of the list and every tree node without scrolling, and
// every column caption whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <string>

namespace kmp::console::qt {

// Screenshots of each platform apart ("offscreen", "xcb"), so that a person can compare them.
inline std::filesystem::path ScreenshotFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(KMP_SCREENSHOT_DIR) / QGuiApplication::platformName().toStdString();
    std::filesystem::create_directories(folder);
    return folder;
}

inline void ExpectWholeListAndTree(QWidget& window) {
    auto* list = window.findChild<QTableWidget*>();
    auto* tree = window.findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(tree, nullptr);
    const int rows = list->rowCount();
    const int listBottom = list->rowViewportPosition(rows - 1) + list->rowHeight(rows - 1);
    EXPECT_LE(listBottom, list->viewport()->height()) << "rows shown: "
                                                      << list->viewport()->height() / list->rowHeight(0) << " of " << rows;
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const QHeaderView* header = list->horizontalHeader();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < list->columnCount(); ++c) {
        const QString caption = list->horizontalHeaderItem(c)->text();
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption) + margin)
            << caption.toStdString() << " is cut";
    }
    const int nodes = tree->topLevelItemCount();
    const QRect last = tree->visualItemRect(tree->topLevelItem(nodes - 1));
    EXPECT_FALSE(last.isEmpty());
    EXPECT_LE(last.bottom(), tree->viewport()->height()) << "tree nodes shown: "
                                                         << tree->viewport()->height() / last.height() << " of " << nodes;
    EXPECT_EQ(tree->verticalScrollBar()->maximum(), 0);
}

}  // namespace kmp::console::qt
