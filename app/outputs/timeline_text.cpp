// The timeline's text, CSV or JSON: written by the program's --timeline and
// saved by the page's studio, the same bytes.
#include "app/outputs/timeline.h"

#include <cstdio>

#include "app/run/moment.h"

namespace app {

namespace {

// Joins the names that event_names gives for `bits`, each between two copies of `quote`; no names
// give an empty string. For two names A and B, csv's "|" and "" make A|B, while json's ", " and
// "\"" make "A", "B", ready for the brackets around them. Nothing is escaped, so a name must not
// hold a quote, a comma or a separator.
std::string names_text(std::uint8_t bits, const char* separator, const char* quote)
{
    std::string text;
    for (const char* name : event_names(bits)) {
        if (!text.empty()) {
            text += separator;
        }
        text += quote;
        text += name;
        text += quote;
    }
    return text;
}

// What a glyph event came to: "drawn", "$" (the page's end mark), "g" (the
// script's end) or "nothing" (past the script); empty for other events and
// dropped ones.
const char* glyph_text(GlyphOutcome outcome)
{
    switch (outcome) {
    case GlyphOutcome::drawn:
        return "drawn";
    case GlyphOutcome::page_end:
        return "$";
    case GlyphOutcome::script_end:
        return "g";
    case GlyphOutcome::nothing:
        return "nothing";
    case GlyphOutcome::none:
        break;
    }
    return "";
}

// The same outcome as a JSON value: null where the CSV leaves its last field empty, otherwise
// glyph_text's word in quotes.
std::string glyph_json(GlyphOutcome outcome)
{
    if (outcome == GlyphOutcome::none) {
        return "null";
    }
    std::string text = "\"";
    text += glyph_text(outcome);
    text += '"';
    return text;
}

std::string csv(const std::vector<SyncEvent>& events)
{
    std::string text = "seconds,tick,order,pattern,row,channel,bits,events,taken,text_pos,text_x,text_y,glyph\n";
    for (const SyncEvent& e : events) {
        char bits[8];
        // Two hex digits, zero-padded: bits of 10 go out as 0A here but as the number 10 in the
        // JSON.
        std::snprintf(bits, sizeof bits, "%02X", e.bits);
        // The fields must keep the order of the names in the header line above. The event names
        // are joined with "|" because a comma would split them into further columns.
        text += seconds_digits(e.time) + ',' + std::to_string(e.tick) + ',' + std::to_string(e.order) + ',' +
                std::to_string(e.pattern) + ',' + std::to_string(e.row) + ',' + std::to_string(e.channel) + ',' + bits +
                ',' + names_text(e.bits, "|", "") + ',' + (e.taken ? "1" : "0") + ',' + std::to_string(e.text_pos) +
                ',' + std::to_string(e.text_x) + ',' + std::to_string(e.text_y) + ',' + glyph_text(e.glyph) + '\n';
    }
    return text;
}

std::string json(const std::vector<SyncEvent>& events)
{
    std::string text = "{\n  \"events\": [";
    bool first = true;
    for (const SyncEvent& e : events) {
        // The comma goes before each object but the first, since JSON allows none after the last.
        text += first ? "\n" : ",\n";
        first = false;
        text += "    {\"seconds\": " + seconds_digits(e.time) + ", \"tick\": " + std::to_string(e.tick) +
                ", \"order\": " + std::to_string(e.order) + ", \"pattern\": " + std::to_string(e.pattern) +
                ", \"row\": " + std::to_string(e.row) + ", \"channel\": " + std::to_string(e.channel) +
                ", \"bits\": " + std::to_string(e.bits) + ", \"events\": [" + names_text(e.bits, ", ", "\"") +
                "], \"taken\": " + (e.taken ? "true" : "false") + ", \"text_pos\": " + std::to_string(e.text_pos) +
                ", \"text_x\": " + std::to_string(e.text_x) + ", \"text_y\": " + std::to_string(e.text_y) +
                ", \"glyph\": " + glyph_json(e.glyph) + "}";
    }
    // With no events the array closes on the line that opened it, as "events": [].
    text += first ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

}  // namespace

std::string timeline_text(const std::vector<SyncEvent>& events, TimelineFormat format)
{
    return format == TimelineFormat::csv ? csv(events) : json(events);
}

}  // namespace app
