// The satellite and fix decoders: keep the satellite table, the count of
// satellites in view and the fix record up to date from each sentence.
#include <cstring>

#include "monitor/core/monitor_state.h"
#include "monitor/nmea/nmea_parse.h"
#include "monitor/nmea/nmea_text.h"

namespace {

constexpr char SATELLITES_HEADER[] = "$GPGSV";
constexpr char FIX_HEADER[] = "$GPRMC";
constexpr std::size_t HEADER_LENGTH = SENTENCE_ID_LENGTH;
static_assert(sizeof SATELLITES_HEADER == HEADER_LENGTH + 1);
static_assert(sizeof FIX_HEADER == HEADER_LENGTH + 1);

// The fields start behind the header and the comma that follows it.
constexpr std::size_t FIRST_FIELD = HEADER_LENGTH + 1;

// A satellites-in-view message carries up to this many satellites.
constexpr int SATS_PER_MESSAGE = 4;

// Where the fields of a recognised sentence start: behind the header's comma,
// or on the NUL of a sentence that ends right behind the header.
const char* first_field(const char* sentence) {
    return sentence[HEADER_LENGTH] == '\0' ? sentence + HEADER_LENGTH : sentence + FIRST_FIELD;
}

// Satellites in view: the count, then the message's satellites into their
// entries. Entries that a message number outside 1 to 8 would place beyond
// the table go to a scratch record instead.
void decode_satellites(const char* fields) {
    std::int16_t message_count = 0;
    std::int16_t message_number = 0;
    nmea_parse(fields, "iii", &message_count, &message_number, &sat_count);

    const int first = SATS_PER_MESSAGE * (message_number - 1);
    sat_entry outside[SATS_PER_MESSAGE] = {};
    sat_entry* entry[SATS_PER_MESSAGE];
    for (int j = 0; j < SATS_PER_MESSAGE; ++j) {
        const int index = first + j;
        entry[j] = index >= 0 && index < SAT_TABLE_SIZE ? &sat_table[index] : &outside[j];
    }

    std::int16_t header = 0;
    nmea_parse(fields, "iiiiiiiiiiiiiiiiiii", &header, &header, &header, &entry[0]->prn, &entry[0]->elevation,
               &entry[0]->azimuth, &entry[0]->snr, &entry[1]->prn, &entry[1]->elevation, &entry[1]->azimuth,
               &entry[1]->snr, &entry[2]->prn, &entry[2]->elevation, &entry[2]->azimuth, &entry[2]->snr, &entry[3]->prn,
               &entry[3]->elevation, &entry[3]->azimuth, &entry[3]->snr);
}

// Recommended minimum: time, both positions, speed, course and date into the
// fix record; the status and the magnetic variation are parsed and dropped.
void decode_fix(const char* fields) {
    char status = 0;
    float variation = 0.0F;
    char variation_direction = 0;
    nmea_parse(fields, "TcPPffDfc", &fix.time, &status, &fix.latitude, &fix.longitude, &fix.speed, &fix.course,
               &fix.date, &variation, &variation_direction);
}

}  // namespace

// Update the satellite table, the count and the fix from a "$GPGSV" or a
// "$GPRMC" sentence; every other sentence changes nothing.
void decode_sentence(const char* sentence, std::int16_t /*length*/) {
    if (sentence_is(sentence, SATELLITES_HEADER)) {
        decode_satellites(first_field(sentence));
    }
    if (sentence_is(sentence, FIX_HEADER)) {
        decode_fix(first_field(sentence));
    }
}
