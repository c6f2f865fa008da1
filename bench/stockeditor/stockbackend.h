#pragma once

#include "platform/richedit.h"

#include <memory>

// Qt's QPlainTextEdit behind TRichEdit, for benchmarks and tests that compare
// the program's editor widget with the stock one:
// TRichEdit::SetBackendFactory(makeStockBackend).
std::unique_ptr<TRichEdit::Backend> makeStockBackend(QWidget *parent);
