#pragma once

// How a line of the shot list is drawn, read from the list's own layout:
// shared by the tests of both programs, whose lists differ by a pixel.
#include <string>

#include <QCoreApplication>
#include <QGlyphRun>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// The rows a line takes, and the characters of it whose glyphs lie outside
// what the list shows (inside its frame, left of its scroll bar), where
// nobody sees them (blanks aside: a blank where a row breaks shows nothing).
// "<not listed>" when no line is the text.
struct TListRows {
    int Count = 0;
    std::string Hidden;
};

inline TListRows ListRowsOf(QPlainTextEdit* list, const QString& text) {
    QCoreApplication::processEvents();
    TListRows rows;
    QTextBlock block = list->document()->begin();
    while (block.isValid() && block.text() != text) block = block.next();
    if (!block.isValid()) {
        rows.Hidden = "<not listed>";
        return rows;
    }
    const QTextLayout* layout = block.layout();
    rows.Count = layout->lineCount();
    QRect shown = list->contentsRect();
    const QScrollBar* bar = list->verticalScrollBar();
    if (bar->isVisible()) shown.setRight(bar->mapTo(list, QPoint(0, 0)).x() - 1);
    const QPointF origin = list->viewport()->mapTo(list, QPoint(0, 0));
    const double scrolled = list->horizontalScrollBar()->value();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) continue;
        // Where the glyph is drawn, not where the caret would go (which
        // stops at a row's ends).
        const QTextLine row = layout->lineForTextPosition(i);
        bool inView = row.isValid();
        for (const QGlyphRun& glyph : row.glyphRuns(i, 1)) {
            const QRectF ink = glyph.boundingRect().translated(origin.x() - scrolled, 0);
            if (ink.left() < shown.left() || ink.right() > shown.right() + 1) inView = false;
        }
        if (!inView) rows.Hidden += text.at(i).toLatin1();
    }
    return rows;
}
