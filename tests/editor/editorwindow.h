#pragma once

#include "platform/editor/editorwidget.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QMainWindow>
#include <QSize>
#include <QTest>

#include <memory>

// A shown, focused editor in a top-level window of its own, in the font the
// program's window uses. Call it through ASSERT_NO_FATAL_FAILURE: it fails
// when the window is never exposed.
inline void showEditorWindow(std::unique_ptr<QMainWindow> &window, halvex::EditorWidget *&editor, QSize size)
{
    window = std::make_unique<QMainWindow>();
    editor = new halvex::EditorWidget(window.get());
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    editor->setFont(font);
    window->setCentralWidget(editor);
    window->resize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    editor->setFocus();
}
