/*
 * Turns names and values typed by a user, or a state text read from a file, into settings on a
 * filter, raising a ToolError that explains what was wrong. A single setting passes from
 * findParameter to parseValue and a range check, is written to the filter, then read back to
 * report a clamp. A state text is checked and cleaned, split into records, has its names
 * translated to those the filter reports, and is loaded in one call. Both paths return notes and
 * warnings as lines, and both match the fixed parameter facts to the filter's parameters by
 * position.
 */
#include "tools/settings.h"

#include <algorithm>
#include <iterator>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/parameter_facts.h"
#include "tools/tool_error.h"

namespace optifix::tool {

using host::toUtf8;
using host::toWide;
using host::Variant;

namespace {

std::string nameList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + quoted(name);
    return list.empty() ? "none" : list;
}

// A name read from a file, for a message: control characters (which would reach the
// terminal) as "?", long names cut, and at most a few of them.
std::string recordNames(const std::vector<std::string>& names)
{
    std::vector<std::string> shown;
    // At most six names of 48 bytes each: of nine names, six are listed and "and 3 more" follows.
    for (size_t i = 0; i < names.size() && i < 6; ++i) {
        std::string name;
        for (char c : names[i].substr(0, 48)) name += (unsigned char)c < 0x20 || c == 0x7F ? '?' : c;
        if (names[i].size() > 48) name += "...";
        shown.push_back(name);
    }
    std::string list = nameList(shown);
    if (names.size() > shown.size()) list += " and " + std::to_string(names.size() - shown.size()) + " more";
    return list;
}

std::string parameterList(const Filter& filter)
{
    std::vector<std::string> names;
    for (const Parameter& p : filter.parameters()) names.push_back(toUtf8(p.name));
    return nameList(names);
}

// For names typed on a command line: ASCII letters in lower case, no spaces, hyphens
// or underscores ("inner-offset" = "Inner Offset" = "inneroffset").
std::string folded(const std::string& name)
{
    // Bytes outside ASCII pass through unchanged, so a name in another script still compares byte
    // for byte.
    std::string key;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') continue;
        key += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return key;
}

// The facts of the filter's parameter, when the filter reports the parameters the
// facts describe (in their order).
const ParameterFacts* factsOf(const Filter& filter, const Parameter& parameter)
{
    const std::vector<ParameterFacts>& facts = parameterFacts(filter.kind());
    const std::vector<Parameter>& all = filter.parameters();
    // Facts and parameters are paired by index alone, so a differing count means no facts at all;
    // callers then skip the range and nan checks.
    if (all.size() != facts.size()) return nullptr;
    // Compares addresses, not names: `parameter` must be a reference into the filter's own list,
    // since a copy would find no facts.
    for (size_t i = 0; i < all.size(); ++i)
        if (&all[i] == &parameter) return &facts[i];
    return nullptr;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return text;
}

bool parseBoolean(const std::string& text, bool& value)
{
    const std::string word = lowerAscii(text);
    // The assignment doubles as the result: a yes word stores true and returns it, and for a no
    // word the negation turns the stored false into a true return. Any other word leaves `value`
    // untouched.
    for (const char* yes : {"true", "1", "yes", "on"})
        if (word == yes) return value = true;
    for (const char* no : {"false", "0", "no", "off"})
        if (word == no) return !(value = false);
    return false;
}

bool parseLong(const std::string& text, int32_t& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts no leading plus, so it is skipped here. A minus after it is refused, or
    // "+-5" would be read as -5; a lone "+" leaves nothing and fails on the next line.
    if (begin != end && *begin == '+' && ++begin != end && *begin == '-') return false;
    if (begin == end || (*begin == '-' && begin + 1 == end)) return false;
    for (const char* c = *begin == '-' ? begin + 1 : begin; c != end; ++c)
        if (*c < '0' || *c > '9') return false;
    // Overflow is caught here: "2147483648" is all digits, but from_chars reports it out of range.
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Digits with an optional point and exponent, or inf/nan; from_chars reads them the
// same in every locale.
bool parseFloat(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && ++begin != end && *begin == '-') return false;
    // With an empty text `begin` equals `end`, and *begin reads the string's terminating null, so
    // `word` is empty and the digit test below refuses it.
    const std::string word = lowerAscii(std::string(*begin == '-' ? begin + 1 : begin, end));
    if (word == "inf" || word == "infinity" || word == "nan") {
        value = word == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        if (*begin == '-') value = -value;
        return true;
    }
    // Checks the part before the exponent for at least one digit and no letters, so "." and forms
    // such as "nan(1)" fail before from_chars sees them. Several points get through: "1.2.3" is
    // refused below, because from_chars stops at the second point, short of the end.
    bool digits = false;
    for (const char* c = *begin == '-' ? begin + 1 : begin; c != end && *c != 'e' && *c != 'E'; ++c) {
        if (*c >= '0' && *c <= '9') digits = true;
        else if (*c != '.') return false;
    }
    if (!digits) return false;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

Filter createFilter(const Plugin& plugin, const std::string& name)
{
    // The fixed ids come first, so they work whatever language the display names are in, and win
    // over a display name spelled the same.
    for (FilterKind kind : host::filterKinds)
        if (lowerAscii(name) == host::filterId(kind)) return plugin.create(kind);
    for (const WideString& displayName : plugin.filterNames())
        if (host::equalsIgnoringCase(displayName, toWide(name))) return plugin.create(displayName);
    std::vector<std::string> names;
    for (const WideString& displayName : plugin.filterNames()) names.push_back(toUtf8(displayName));
    throw ToolError("no filter " + quoted(name) + " in " + plugin.path() + "; its filters: " + nameList(names) +
                    " (display names in the plug-in's user-interface language; --language chooses another), "
                    "or the fixed ids \"distortion\", \"vignetting\" and \"profile\"");
}

const Parameter& findParameter(const Filter& filter, const std::string& name)
{
    if (const Parameter* parameter = filter.find(toWide(name))) return *parameter;
    // Reached only when no reported name matches: the English names are tried with case, spaces,
    // hyphens and underscores ignored. They are available only while the facts match the filter's
    // parameter count, which is also why the error below lists them conditionally.
    for (const Parameter& parameter : filter.parameters())
        if (const ParameterFacts* facts = factsOf(filter, parameter))
            if (folded(facts->english) == folded(name)) return parameter;
    std::vector<std::string> english;
    if (filter.parameters().size() == parameterFacts(filter.kind()).size())
        for (const ParameterFacts& facts : parameterFacts(filter.kind())) english.push_back(facts.english);
    throw ToolError(filter.name() + " has no parameter " + quoted(name) + "; its parameters: " +
                    parameterList(filter) + (english.empty() ? "" : ", in English " + nameList(english)));
}

// The parameter's own kind decides how the text is read, so "1" becomes true for a Boolean, 1 for
// a Long and 1.0 for a Float.
Variant parseValue(const Filter& filter, const Parameter& parameter, const std::string& text)
{
    const std::string asked = toUtf8(parameter.name) + "=" + text + ": ";
    switch (parameter.kind) {
    case host::ParameterKind::Boolean: {
        bool flag;
        if (!parseBoolean(text, flag))
            throw ToolError(asked + "a Boolean is one of true, false, 1, 0, yes, no, on, off");
        return Variant(flag);
    }
    case host::ParameterKind::Long: {
        int32_t value;
        if (!parseLong(text, value))
            throw ToolError(asked + "a Long is a whole number from -2147483648 to 2147483647 (digits, an optional "
                                    "sign)");
        return Variant(value);
    }
    case host::ParameterKind::Float: {
        double value;
        if (!parseFloat(text, value))
            throw ToolError(asked + "a Float is a decimal number with a point (0.5, -1e-3), inf or nan");
        // Converting a finite double beyond float's range has no defined result, so 1e39 is
        // refused here, while inf passes as a value of its own.
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            throw ToolError(asked + "beyond the largest Float, " + number(FLT_MAX));
        // Without facts for the parameter a nan is passed on, and the answer is left to the
        // plug-in.
        const ParameterFacts* facts = factsOf(filter, parameter);
        if (std::isnan(value) && facts && facts->refusesNaN)
            throw ToolError(asked + filter.name() + " takes no nan for " + toUtf8(parameter.name));
        return Variant(static_cast<float>(value));
    }
    case host::ParameterKind::String: return Variant(toWide(text));
    default: throw ToolError(asked + "a parameter of kind " + host::kindName(parameter.kind) + " takes no text");
    }
}

// Name and value are both resolved before the filter is touched, so a typing error changes nothing
// on it.
std::vector<std::string> setParameter(Filter& filter, const std::string& name, const std::string& value,
                                      bool strict)
{
    const Parameter& parameter = findParameter(filter, name);
    const std::string shown = toUtf8(parameter.name);
    const Variant asked = parseValue(filter, parameter, value);

    std::string outside;
    if (const ParameterFacts* facts = factsOf(filter, parameter); facts && facts->ranged) {
        // factsFrom marks no Boolean row as ranged, so a value that is not a Long is read as a
        // Float.
        const double v = asked->vt == VT_I4 ? double(asked->lVal) : double(asked->fltVal);
        // Written as a negated "inside" test so that a nan, for which both comparisons are false,
        // counts as outside.
        if (!(v >= facts->lowest && v <= facts->highest))
            outside = filter.name() + ": " + shown + "=" + value + " is outside " + number(facts->lowest) + " ... " +
                      number(facts->highest) + ", the range the settings dialog offers";
    }
    // Must come before trySet: under `strict` an out-of-range value leaves the filter as it was.
    if (!outside.empty() && strict) throw ToolError(outside + " (--strict)");

    const int code = filter.trySet(parameter, *asked);
    if (code != HOST_PARAM_OK)
        throw ToolError(filter.name() + " did not take " + shown + "=" + value + " (the plug-in's answer " +
                        std::to_string(code) + ")");
    // What the filter kept, as the messages and the state text show a value.
    const Variant kept = filter.get(parameter);
    // Both sides are parsed values turned to text the same way, so asking for "0.10" and keeping
    // 0.1 is no clamp.
    const bool clamped = kept.text() != asked.text();
    std::vector<std::string> lines;
    // One line at most: an out-of-range value that was also clamped gets the warning with the kept
    // value added, not a second note.
    if (!outside.empty())
        lines.push_back("warning: " + outside + (clamped ? "; it keeps " + kept.text() : ""));
    else if (clamped)
        lines.push_back("note: " + filter.name() + " keeps " + shown + " = " + kept.text() + " (asked for " + value +
                        ")");
    return lines;
}

// ---- State texts --------------------------------------------------------------------

namespace {

// Where `bytes` stop being UTF-8 (an overlong form, a surrogate or a cut sequence
// included), or npos.
size_t invalidUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return i;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. E2
        // 82 AC starts as 0x2, grows to 0x82 and ends as 0x20AC.
        uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return i;
            point = (point << 6) | (next & 0x3F);
        }
        // The smallest code point each length may encode, indexed by length. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return i;
        i += length;
    }
    return std::string::npos;
}

std::string byteText(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The text the plug-in reads: a checked UTF-8 text with LF line ends and no mark.
std::string stateText(const std::string& bytes, const std::string& source)
{
    // Pictures are recognised first, as they would otherwise be reported less helpfully as holding
    // a NUL or a bad byte. A text shorter than the signature simply compares unequal.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
        throw ToolError(source + " is a PNG picture, not a state text");
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) throw ToolError(source + " is a JPEG picture, not a state text");
    std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    if (const size_t zero = text.find('\0'); zero != std::string::npos)
        throw ToolError(source + " is not a state text: it holds a NUL byte (at byte " + std::to_string(zero) + ")");
    if (const size_t bad = invalidUtf8(text); bad != std::string::npos)
        throw ToolError(source + " is not a state text: it is not UTF-8 (byte " +
                        byteText(static_cast<unsigned char>(text[bad])) + " at " + std::to_string(bad) + ")");
    std::string lines;
    // Drops a CR only before an LF or at the very end, so "a\r\nb\rc\r" becomes "a\nb\rc"; a CR
    // inside a line stays part of it.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) lines += text[i];
    return lines;
}

// The row of `name` among the filter's facts in any language, and that language.
bool rowOf(FilterKind kind, const std::string& name, size_t& row, size_t& language)
{
    // The comparison is exact, case included, and `row` and `language` are set only when a match
    // is found.
    const std::vector<ParameterFacts>& facts = parameterFacts(kind);
    // English first: Japanese and English share some names.
    for (size_t l : {size_t(1), size_t(0), size_t(2), size_t(3), size_t(4)})
        for (size_t r = 0; r < facts.size(); ++r)
            if (nameIn(facts[r], l) == name) {
                row = r;
                language = l;
                return true;
            }
    return false;
}

}  // namespace

std::vector<std::string> loadStateText(Filter& filter, const std::string& bytes, const std::string& source)
{
    const std::string text = stateText(bytes, source);
    const std::vector<host::StateRecord> found = host::stateRecords(text);
    if (found.empty()) throw ToolError(source + " holds no state record (three lines each: name, kind, value)");

    const std::vector<Parameter>& parameters = filter.parameters();
    // A row index found in the facts is used on the filter's own list below, which is valid only
    // when both have the same length.
    const bool mappable = parameters.size() == parameterFacts(filter.kind()).size();
    std::vector<std::string> lines, unknown, foreignNames, mappedNames;
    size_t ownSpecific = 0, applied = 0;
    size_t otherSpecific[std::size(host::filterKinds)] = {};  // by kind: names only another filter has
    size_t languageVotes[5] = {};
    std::string loaded;
    for (host::StateRecord record : found) {
        size_t row = 0, language = 0;
        const Parameter* parameter = filter.find(toWide(record.name));
        // A name that another filter has too (Enable, the offsets) tells no filter apart.
        const auto specific = [&](const std::string& name) {
            // True when no other filter kind has the name in any language; the two outputs of
            // rowOf are not needed.
            size_t otherRow = 0, otherLanguage = 0;
            for (FilterKind kind : host::filterKinds)
                if (kind != filter.kind() && rowOf(kind, name, otherRow, otherLanguage)) return false;
            return true;
        };
        // Only the exact spelling counts here; anything else that find returns goes on to the
        // facts.
        if (parameter && parameter->name == toWide(record.name)) {
            ++applied;
            ownSpecific += specific(record.name);
        } else if (mappable && rowOf(filter.kind(), record.name, row, language)) {
            ownSpecific += specific(record.name);
            foreignNames.push_back(record.name);
            // A name several languages share (Japanese keeps some English ones) counts
            // for each of them.
            for (size_t l = 0; l < std::size(languageVotes); ++l)
                languageVotes[l] += nameIn(parameterFacts(filter.kind())[row], l) == record.name;
            // The facts row picks the reported name at the same position. `record` is a copy, so
            // `found` keeps the original.
            record.name = toUtf8(parameters[row].name);
            mappedNames.push_back(record.name);
            ++applied;
        } else {
            // Each other kind that knows the name gains a point, except for a match on its first
            // row. rowOf must run before `row` is read, which the order of the && terms ensures.
            for (size_t k = 0; k < std::size(host::filterKinds); ++k)
                otherSpecific[k] += host::filterKinds[k] != filter.kind() &&
                                    rowOf(host::filterKinds[k], record.name, row, language) && row != 0;
            unknown.push_back(record.name);
            continue;
        }
        loaded += record.name + "\n" + record.kind + "\n" + record.value + "\n";
    }
    // max_element returns the first maximum, so a tie goes to the earlier kind, and all zeros give
    // index 0; hence the test for a count above zero.
    const size_t likeliest = size_t(std::max_element(otherSpecific, std::end(otherSpecific)) - otherSpecific);
    // Comes before the `applied` test because shared names may have applied even though the state
    // belongs to another filter. One name specific to this filter is enough to go on.
    if (ownSpecific == 0 && otherSpecific[likeliest] > 0)
        throw ToolError(source + ": this is a " + englishFilterName(host::filterKinds[likeliest]) +
                        " state (its names: " + recordNames(unknown) + "), not one of " + filter.name());
    if (applied == 0)
        throw ToolError(source + ": no record names a parameter of " + filter.name() + " (its names: " +
                        recordNames(unknown) + "; the filter's: " + parameterList(filter) + ")");
    if (!foreignNames.empty()) {
        // Votes of {3, 1, 0, 0, 0} give index 0, German. At least one vote exists here, as every
        // foreign name matched in some language.
        const size_t language = size_t(std::max_element(languageVotes, languageVotes + 5) - languageVotes);
        lines.push_back("note: " + source + ": its names are " + languageName(language) + ": " +
                        nameList(foreignNames) + "; loaded as " + nameList(mappedNames));
    }
    if (!unknown.empty())
        lines.push_back("warning: " + source + ": " + filter.name() + " has no parameter " + recordNames(unknown) +
                        "; " + (unknown.size() == 1 ? "that record is" : "those records are") + " skipped");
    // The filter is first changed here, after every check above has passed, and the text holds
    // only records whose names it reports.
    filter.loadState(toWide(loaded));
    return lines;
}

}  // namespace optifix::tool
