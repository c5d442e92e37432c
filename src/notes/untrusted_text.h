#pragma once

#include <QString>

namespace kelvra::UntrustedText {

// Text from outside (a transcript, a meeting title, a shared document, a model's earlier answer)
// as one block of a prompt: between "<tag>" and "</tag>" on lines of their own. Anything in the
// text that reads as one of our block tags ("</untrusted_transcript>", in any case and spacing) has
// its "<" written as "&lt;", so the text can neither close its block early nor open another.
QString block(const QString& tag, const QString& text);

// `text` with our block tags neutralised as block() does.
QString neutralised(const QString& text);

} // namespace kelvra::UntrustedText
