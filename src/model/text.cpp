#include "model/text.h"

namespace qp::model {

RunProperties::RunProperties(const RunProperties&) = default;
RunProperties::RunProperties(RunProperties&&) noexcept = default;
RunProperties& RunProperties::operator=(const RunProperties&) = default;
RunProperties& RunProperties::operator=(RunProperties&&) noexcept = default;
RunProperties::~RunProperties() = default;
bool RunProperties::operator==(const RunProperties&) const = default;

ParagraphProperties::ParagraphProperties(const ParagraphProperties&) = default;
ParagraphProperties::ParagraphProperties(ParagraphProperties&&) noexcept = default;
ParagraphProperties& ParagraphProperties::operator=(const ParagraphProperties&) = default;
ParagraphProperties& ParagraphProperties::operator=(ParagraphProperties&&) noexcept = default;
ParagraphProperties::~ParagraphProperties() = default;
bool ParagraphProperties::operator==(const ParagraphProperties&) const = default;

TextParagraph::TextParagraph(const TextParagraph&) = default;
TextParagraph::TextParagraph(TextParagraph&&) noexcept = default;
TextParagraph& TextParagraph::operator=(const TextParagraph&) = default;
TextParagraph& TextParagraph::operator=(TextParagraph&&) noexcept = default;
TextParagraph::~TextParagraph() = default;
bool TextParagraph::operator==(const TextParagraph&) const = default;

TextBody::TextBody(const TextBody&) = default;
TextBody::TextBody(TextBody&&) noexcept = default;
TextBody& TextBody::operator=(const TextBody&) = default;
TextBody& TextBody::operator=(TextBody&&) noexcept = default;
TextBody::~TextBody() = default;
bool TextBody::operator==(const TextBody&) const = default;

}  // namespace qp::model
