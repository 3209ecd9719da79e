/*
 * Runs ffmpeg and ffprobe to make test recordings and to measure files, turning what the tools
 * print into numbers, hashes and packet lists. The checks named _problem, and
 * repeats_or_strangers, return an empty string when they find nothing wrong and otherwise a
 * sentence for the test's message. expect_pauses_removed ties several helpers together: it
 * compares the packets of input and output, then holds the length lost against what removable
 * works out from the silences and the keyframes. Apart from the remembered ffmpeg version, calls
 * share no results, so a file may be measured again after it changes.
 */
#include "tests/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support.h"

namespace desilence::testing {
namespace {

// Returns standard output alone. A non-zero exit status throws with the tool's error text, so
// callers never parse the output of a run that failed.
std::string output_of(const std::vector<std::string>& argv) {
  const ProgramRun run = run_program(argv);
  if (run.exit_code != 0) throw std::runtime_error(argv.front() + " failed: " + run.err);
  return run.out;
}

// Empty lines are dropped, so callers can count the result as records: video_packets compares the
// sizes of two such lists.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Relative names in the arguments resolve against folder, the working directory of the run. With
// -y an existing output file is overwritten instead of ending the run.
void ffmpeg_in(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramSetup in_folder;
  in_folder.cwd = folder;
  const ProgramRun run = run_program(argv, in_folder);
  if (run.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + run.err);
}

void make_recording(const std::filesystem::path& file, int keyframe_interval) {
  std::string quiet;
  // Adding the between() terms works as a logical or: the sum is non-zero inside a pause, and the
  // if() below then gives 0 in place of the 440 Hz tone. Pauses of 2-4 s and 6-7 s make two terms
  // joined by one plus sign.
  for (const auto& [from, to] : RECORDING_PAUSES) {
    if (!quiet.empty()) quiet += "+";
    quiet += "between(t," + std::to_string(from) + "," + std::to_string(to) + ")";
  }
  const std::string length = std::to_string(RECORDING_LENGTH);
  // The single quotes around the sound's expression keep its commas from being read as separators
  // between filters. The -g value is the longest distance between keyframes, counted in pictures
  // at 25 a second; the encoder may place one sooner.
  ffmpeg_in(
      ".",
      {"-f",         "lavfi",
       "-i",         "testsrc2=size=320x240:rate=25:duration=" + length,
       "-f",         "lavfi",
       "-i",         "aevalsrc=exprs='if(" + quiet + ",0,0.3*sin(2*PI*440*t))':s=44100:d=" + length,
       "-c:v",       "libx264",
       "-preset",    "veryfast",
       "-g",         std::to_string(keyframe_interval),
       "-pix_fmt",   "yuv420p",
       "-c:a",       "aac",
       "-b:a",       "96k",
       file.string()});
}

// The banner is read once per process. "ffmpeg version n5.1.2" gives 5 and 1; a banner with no
// such number, as development builds print, counts as 99.0, so comparisons treat it as newer than
// the numbered releases.
FfmpegVersion ffmpeg_version() {
  static const FfmpegVersion version = [] {
    const std::string banner = output_of({"ffmpeg", "-version"});
    static const std::regex numbers("^ffmpeg version n?([0-9]+)\\.([0-9]+)");
    std::smatch found;
    if (!std::regex_search(banner, found, numbers)) return FfmpegVersion{99, 0};
    return FfmpegVersion{std::stoi(found[1]), std::stoi(found[2])};
  }();
  return version;
}

// The text comes back as ffprobe prints it, line end included, with one line for each sound
// stream: a file with a single AAC track gives "aac\n".
std::string sound_codec(const std::filesystem::path& file) {
  return output_of({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                    "stream=codec_name", "-of", "csv=p=0", file.string()});
}

// The whole line must equal the name, so a filter whose name merely contains it does not count.
bool ffmpeg_has_bitstream_filter(const std::string& name) {
  std::istringstream filters(output_of({"ffmpeg", "-v", "error", "-bsfs"}));
  for (std::string line; std::getline(filters, line);) {
    if (line == name) return true;
  }
  return false;
}

double playing_length(const std::filesystem::path& file) {
  // The latest end of its streams: FFmpeg 4's MP4 muxer declares a movie
  // without a late track's start and with the sound's priming, later ones
  // as the tracks are laid out, and ffprobe reports the declared length.
  const std::string report =
      output_of({"ffprobe", "-v", "error", "-show_entries", "stream=start_time,duration", "-of",
                 "csv=p=0", file.string()});
  std::istringstream lines(report);
  double end = 0.0;
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    // A line reads "start,duration". A stream without a duration is passed over, and an unknown
    // start counts as 0: "0.021,4.980" ends at 5.001 s, "N/A,5.0" at 5.0 s. If no stream has a
    // duration the result is 0.
    if (comma == std::string::npos || line.substr(comma + 1).starts_with("N/A")) continue;
    const double start = line.starts_with("N/A") ? 0.0 : std::stod(line.substr(0, comma));
    end = std::max(end, start + std::stod(line.substr(comma + 1)));
  }
  return end;
}

// Measures the first stream of the given kind, such as "a" or "v". If ffprobe knows no duration
// for it, std::stod throws on the "N/A".
double stream_duration(const std::filesystem::path& file, const std::string& stream) {
  return std::stod(
      output_of({"ffprobe", "-v", "error", "-select_streams", stream + ":0", "-show_entries",
                 "stream=duration", "-of", "csv=p=0", file.string()}));
}

// The filter reports its findings in ffmpeg's log at the info level, so this run must not be
// quietened with "-v error" as the others are. A silence whose end was never reported keeps the
// end -1, which callers have to handle.
std::vector<Span> detect_silences(const std::filesystem::path& file, const std::string& filter) {
  const ProgramRun run =
      run_program({"ffmpeg", "-nostdin", "-i", file.string(), "-af", filter, "-f", "null", "-"});
  if (run.exit_code != 0) throw std::runtime_error("silencedetect failed: " + run.err);
  // The number may carry a minus sign or an exponent, as in -1.2e-05; without these in the pattern
  // it would be read wrongly or missed.
  static const std::regex label("silence_(start|end): (-?[0-9.]+(e[-+]?[0-9]+)?)");
  std::vector<Span> silences;
  for (std::sregex_iterator it(run.err.begin(), run.err.end(), label), end; it != end; ++it) {
    const double seconds = std::stod((*it)[2]);
    if ((*it)[1] == "start") {
      silences.push_back({seconds, -1.0});
    } else if (!silences.empty()) {
      // An end closes the latest start. One that comes before any start is dropped.
      silences.back().end = seconds;
    }
  }
  return silences;
}

// What is left of the first sound track once its silences are taken away; a silence still open
// runs to the track's end. With 10 s of sound and silences at 2-4 s and from 9 s on, the result is
// 10 - 2 - 1 = 7 s.
double sound_seconds(const std::filesystem::path& file) {
  const double length = stream_duration(file, "a");
  double quiet = 0.0;
  for (const auto& [start, end] :
       detect_silences(file, "silencedetect=noise=" + std::string(SILENCE_THRESHOLD) + ":d=0.02")) {
    quiet += (end < 0 ? length : end) - start;
  }
  return length - quiet;
}

// Decodes the first sound track to mono 16-bit samples and searches backwards for one above the
// threshold. The result is the time just after that sample, or 0 if none is loud enough.
double last_sound_end(const std::filesystem::path& file) {
  constexpr int RATE = 48000;
  const std::string samples =
      output_of({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac",
                 "1", "-ar", std::to_string(RATE), "-f", "s16le", "-"});
  // -30 dB of full scale.
  constexpr int LOUD = 1036;
  // The counter stays one above the sample's index, so the unsigned value never drops below zero,
  // and dividing it by the rate gives the sample's end: 96000 means 2.0 s.
  for (std::size_t at = samples.size() / 2; at > 0; --at) {
    const auto low = static_cast<unsigned char>(samples[2 * (at - 1)]);
    const auto high = static_cast<unsigned char>(samples[2 * (at - 1) + 1]);
    // The low byte comes first. Both are read as unsigned so that no sign bits spill into the sum;
    // the last cast brings the sign back, so that 0xFF 0xFF is -1.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    if (std::abs(static_cast<int>(value)) > LOUD) return static_cast<double>(at) / RATE;
  }
  return 0.0;
}

// Checks that the FLAC frames are numbered 0, 1, 2 and so on through the file. The copied frames
// arrive as one run of bytes without boundaries, so the packet sizes from ffprobe say where each
// begins. If numbering began again after 31 frames, the answer would be "frame 31 is numbered 0".
std::string flac_numbering_problem(const std::filesystem::path& file) {
  const std::string frames = output_of({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(),
                                        "-map", "0:a:0", "-c", "copy", "-f", "data", "-"});
  std::size_t at = 0;
  std::uint64_t expected = 0;
  for (const auto& size :
       lines_of(output_of({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "packet=size", "-of", "csv=p=0", file.string()}))) {
    // A frame header: a sync code (2 bytes), 2 bytes of layout, then the
    // frame number, coded as UTF-8 codes characters.
    if (frames.size() < at + 5) return "the frames end early";
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(frames[at + i]); };
    int more = 0;
    std::uint64_t number = byte(4);
    // The leading one bits of the first byte give the length of the coded number in bytes; none
    // means the byte is the number itself. For 0xC2 0x80 the count is 2, the mask 0x1F leaves 2,
    // and the next byte adds six bits: (2 << 6) | 0 = 128.
    for (unsigned mask = 0x80; (number & mask) != 0; mask >>= 1) ++more;
    if (more > 0) {
      number &= (0x80U >> more) - 1;
      for (int i = 1; i < more; ++i) number = (number << 6) | (byte(4 + i) & 0x3FU);
    }
    if (number != expected) {
      return "frame " + std::to_string(expected) + " is numbered " + std::to_string(number);
    }
    ++expected;
    at += std::stoul(size);
  }
  return "";
}

// Hashes the decoded sound in blocks of a fixed number of samples, so that files whose packets are
// cut differently can still be compared. The last block may be shorter, since p=0 turns padding
// off. The hashes keep the blank that follows the comma, so compare them with results of this
// function.
std::vector<std::string> sound_block_md5s(const std::filesystem::path& file, int samples) {
  std::vector<std::string> blocks;
  for (const auto& line : lines_of(output_of(
           {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-af",
            "asetnsamples=n=" + std::to_string(samples) + ":p=0", "-f", "framemd5", "-"}))) {
    if (line.starts_with('#')) continue;
    blocks.push_back(line.substr(line.rfind(',') + 1));
  }
  return blocks;
}

namespace {

// (time, length) of each packet of every stream, by stream index, and the
// indices of the sound and the picture streams in order: one ffprobe run.
struct PacketTimes {
  std::map<int, std::vector<std::pair<double, double>>> of_stream;
  std::vector<int> sounds;
  std::vector<int> pictures;
};

PacketTimes packet_times(const std::filesystem::path& file) {
  PacketTimes times;
  for (const auto& line :
       lines_of(output_of({"ffprobe", "-v", "error", "-show_entries",
                           "stream=index,codec_type:packet=stream_index,pts_time,duration_time",
                           "-of", "csv", file.string()}))) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    // Lines look like "stream,0,video" and "packet,0,1.280000,0.040000". The name in front
    // decides, so it does not matter which kind comes first. A packet with an unknown time or
    // length is left out.
    if (fields.size() == 3 && fields[0] == "stream") {
      if (fields[2] == "audio") times.sounds.push_back(std::stoi(fields[1]));
      if (fields[2] == "video") times.pictures.push_back(std::stoi(fields[1]));
    } else if (fields.size() == 4 && fields[0] == "packet" &&
               line.find("N/A") == std::string::npos) {
      times.of_stream[std::stoi(fields[1])].emplace_back(std::stod(fields[2]),
                                                         std::stod(fields[3]));
    }
  }
  return times;
}

// The median, which a few odd values at the joins do not shift as they would a mean. The list is
// taken by value because nth_element reorders it. With an even count the upper middle one is
// returned: 3 for 1, 2, 3, 4.
double usual(std::vector<double> lengths) {
  if (lengths.empty()) return 0.0;
  std::nth_element(lengths.begin(),
                   lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2),
                   lengths.end());
  return lengths[lengths.size() / 2];
}

}  // namespace

// Looks for the marks of a bad join: a hole or overlap in the first sound track, then pictures
// that crowd each other in any picture track. It returns the first problem found.
std::string join_problem(const std::filesystem::path& file) {
  PacketTimes all = packet_times(file);
  const auto sound = all.sounds.empty() ? std::vector<std::pair<double, double>>{}
                                        : all.of_stream[all.sounds.front()];
  std::vector<double> lengths;
  for (const auto& packet : sound) lengths.push_back(packet.second);
  const double packet = usual(lengths);
  for (std::size_t i = 1; i < sound.size(); ++i) {
    const double expected = sound[i - 1].first + sound[i - 1].second;
    // Times are printed rounded, hence the 1 ms of tolerance. The second condition finds a hole
    // hidden in a stretched packet: where packets usually last 0.021 s, one of 0.071 s meets the
    // next exactly and yet holds 0.05 s without sound. The last packet's own length is not
    // examined.
    if (std::fabs(sound[i].first - expected) > 0.001 || sound[i - 1].second > packet + 0.001) {
      return "the sound packet at " + std::to_string(sound[i - 1].first) + " s lasts " +
             std::to_string(sound[i - 1].second) + " s, and the next starts at " +
             std::to_string(sound[i].first) +
             " s: a hole a player that lays packets end to end "
             "plays over";
    }
  }
  for (std::size_t track = 0; track < all.pictures.size(); ++track) {
    auto& pictures = all.of_stream[all.pictures[track]];
    // Packets are listed in decode order, which differs from display order when there are
    // B-frames; unsorted, the differences could be negative.
    std::sort(pictures.begin(), pictures.end());
    lengths.clear();
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      lengths.push_back(pictures[i].first - pictures[i - 1].first);
    }
    const double frame = usual(lengths);
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      // At 25 pictures a second the usual distance is 0.04 s, so pictures at 3.000 s and 3.015 s
      // are reported and ones 0.03 s apart are not.
      if (pictures[i].first - pictures[i - 1].first < frame / 2) {
        return "pictures at " + std::to_string(pictures[i - 1].first) + " s and " +
               std::to_string(pictures[i].first) + " s of picture track " + std::to_string(track) +
               ", less than half a frame apart";
      }
    }
  }
  return "";
}

// Lists the packets of the first picture track in decode order, with hash, times and keyframe
// mark. Hashes come from ffmpeg and the rest from ffprobe, and the two lists are matched by
// position.
std::vector<VideoPacket> video_packets(const std::filesystem::path& file) {
  std::vector<VideoPacket> packets;
  // framemd5 hashes each packet's bytes, copied, not decoded. The join puts
  // H.264 parameter sets in-band, so only the coded pictures are hashed: SEI,
  // SPS, PPS and delimiter units are left out.
  for (const auto& line : lines_of(output_of(
           {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-c", "copy",
            "-bsf:v", "filter_units=remove_types=6|7|8|9", "-f", "framemd5", "-"}))) {
    if (line.starts_with('#')) continue;
    packets.push_back({line.substr(line.rfind(',') + 1), false, 0.0, 0.0});
    packets.back().md5.erase(0, packets.back().md5.find_first_not_of(' '));
  }
  // "packet,PTS,DTS,FLAGS" for each packet, then "format,START".
  auto described = lines_of(
      output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "format=start_time:packet=flags,pts_time,dts_time", "-of", "csv", file.string()}));
  if (described.empty() || !described.back().starts_with("format,")) {
    throw std::runtime_error("no start time");
  }
  // Times are counted from the file's start, as ffmpeg counts those of the silences that removable
  // compares them with.
  const double start = std::stod(described.back().substr(7));
  described.pop_back();
  // Pairing by position holds only while both tools list the same packets; otherwise a hash would
  // get another packet's times.
  if (described.size() != packets.size()) throw std::runtime_error("packet lists differ");
  for (auto& line : described) line.erase(0, line.find(',') + 1);  // "packet,"
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const auto comma = described[i].find(',');
    const auto second_comma = described[i].find(',', comma + 1);
    // With a start of 1.4, "1.400000,1.320000,K_" gives a display time of 0, a decode time of
    // -0.08 and a keyframe. An unknown time makes std::stod throw.
    packets[i].display_time = std::stod(described[i].substr(0, comma)) - start;
    packets[i].decode_time =
        std::stod(described[i].substr(comma + 1, second_comma - comma - 1)) - start;
    packets[i].keyframe = described[i].find('K', second_comma) != std::string::npos;
  }
  return packets;
}

// Gathers the lengths and kinds of the streams from ffprobe, then the hashes of pictures and sound
// from a single ffmpeg run.
MediaSummary summarize(const std::filesystem::path& file) {
  MediaSummary summary;
  const auto report = nlohmann::json::parse(
      output_of({"ffprobe", "-v", "error", "-print_format", "json", "-show_entries",
                 "format=duration:stream=codec_type,duration:stream_disposition=attached_pic",
                 file.string()}));
  summary.duration = std::stod(report.at("format").at("duration").get<std::string>());
  for (const auto& stream : report.at("streams")) {
    const std::string type = stream.value("codec_type", "");
    // A cover image is listed as a video stream too. It is left out here, as the capital V in the
    // mapping below leaves it out of the hashes.
    const bool cover =
        stream.contains("disposition") && stream.at("disposition").value("attached_pic", 0) == 1;
    if ((type != "video" && type != "audio") || cover) continue;
    summary.kinds += (summary.kinds.empty() ? "" : ",") + type;
    if (type == "audio") {
      summary.sound_durations.push_back(std::stod(stream.value("duration", "0")));
    }
  }
  // Pictures decoded, the first sound track copied, every sound track
  // decoded too (so its errors show).
  const ProgramRun run =
      run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:V?", "-map",
                   "0:a:0", "-map", "0:a?", "-c:a:0", "copy", "-f", "framemd5", "-"});
  if (run.exit_code != 0) throw std::runtime_error("framemd5 failed: " + run.err);
  // ffmpeg can report damaged data and still exit with 0, so the text is kept for the test to look
  // at.
  summary.decode_errors = run.err;
  std::map<std::string, std::string> media_types;  // stream index -> type
  for (const auto& line : lines_of(run.out)) {
    if (line.starts_with("#media_type ")) {
      // These header lines come before the packets, so the types are known when the hashes are
      // read. "#media_type 0: video" gives index "0" and type "video": the prefix is 12 characters
      // long, and 2 more are skipped at the colon.
      const auto colon = line.find(':');
      media_types[line.substr(12, colon - 12)] = line.substr(colon + 2);
      continue;
    }
    if (line.starts_with('#')) continue;
    std::istringstream fields(line);
    std::string index;
    std::string md5;
    std::getline(fields, index, ',');
    // The hash is the sixth field. Five reads follow the index, each overwriting md5, and the last
    // leaves the hash there.
    for (int i = 1; i < 6; ++i) std::getline(fields, md5, ',');
    md5.erase(0, md5.find_first_not_of(' '));
    // The picture tracks come first, then the copied sound.
    if (media_types[index] == "video") {
      // Picture tracks are mapped first, so the output's stream index is also the picture track's
      // number.
      const auto track = static_cast<std::size_t>(std::stoi(index));
      if (summary.picture_tracks.size() <= track) summary.picture_tracks.resize(track + 1);
      summary.picture_tracks[track].push_back(md5);
    }
    // The copied sound is the stream right after the last picture track, or stream 0 when there
    // are no pictures. With two picture tracks and two sound tracks, stream 2 is the copy, and 3
    // and 4 are the decoded tracks, skipped here because the stream before them is sound.
    if (media_types[index] == "audio" &&
        (index == "0" || media_types[std::to_string(std::stoi(index) - 1)] == "video")) {
      summary.sound_packets.push_back(md5);
    }
  }
  if (!summary.picture_tracks.empty()) summary.pictures = summary.picture_tracks.front();
  return summary;
}

// Finds packets in the output that the input lacks or that were copied twice. A hash the input
// itself holds several times, as equal stretches of silence can give, may repeat freely. Neither
// the order nor packets left out are looked at; copied_runs_problem deals with order.
std::string repeats_or_strangers(const std::vector<std::string>& input,
                                 const std::vector<std::string>& output, const std::string& what) {
  std::map<std::string, int> in_input;
  std::map<std::string, int> in_output;
  for (const auto& md5 : input) ++in_input[md5];
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto found = in_input.find(output[i]);
    if (found == in_input.end()) {
      return what + " " + std::to_string(i) + " of the output is none of the recording's";
    }
    if (++in_output[output[i]] == 2 && found->second == 1) {
      return what + " " + std::to_string(i) + " of the output was copied twice";
    }
  }
  return "";
}

// The format options leave the bare value, from which the final line ends are removed. A tag the
// file does not have gives an empty string.
std::string container_tag(const std::filesystem::path& file, const std::string& key) {
  std::string value = output_of({"ffprobe", "-v", "error", "-show_entries", "format_tags=" + key,
                                 "-of", "default=nw=1:nk=1", file.string()});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Decodes the file and returns whatever ffmpeg printed. The exit status is not looked at, so a run
// that fails without a message gives an empty string too.
std::string decode_errors(const std::filesystem::path& file) {
  const ProgramRun run =
      run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  return run.err + run.out;
}

// Estimates how many seconds a cut at keyframes can take out of the given silences. Packet times
// must count from the file's start, as video_packets gives them.
double removable(const std::vector<Span>& silences, const std::vector<VideoPacket>& packets,
                 double duration) {
  // ffmpeg prints six significant digits.
  const auto rounding = [](double t) {
    // Half a unit of the sixth digit: 12.3456 may be off by 0.00005. Zero is set apart because its
    // logarithm is not finite. The rounding is used to narrow each silence, so the estimate does
    // not claim more than was surely silent.
    return t == 0.0 ? 0.0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(t))) - 5);
  };
  double total = 0.0;
  for (const auto& [printed_start, printed_end] : silences) {
    if (printed_end < 0.0) continue;
    const double start = printed_start + rounding(printed_start);
    // A silence that lasts to the end needs no keyframe to resume at, so it counts in full. The
    // start may be printed slightly below zero, hence the lower bound.
    if (printed_end + rounding(printed_end) >= duration) {
      total += duration - std::max(start, 0.0);
      continue;
    }
    const double end = printed_end - rounding(printed_end);
    // Without a usable keyframe this stays at the start, and the silence adds nothing.
    double resume = start;
    for (const auto& packet : packets) {
      // The sound packet that holds the first sound after the pause may
      // start 0.15 s before it ends: the sound resumes before that, or at
      // the decode time of a keyframe shown by the end when that is earlier.
      const double cut = std::min(packet.decode_time - 0.001, end - 0.15);
      // The latest usable keyframe wins. In a silence of 2-5 s, a keyframe shown at 4.0 s and
      // decoded at 3.92 s allows a cut at 3.919 s, so about 1.919 s can go; one shown at 6 s does
      // not count.
      if (packet.keyframe && cut >= start && packet.display_time <= end + 0.001) {
        resume = std::max(resume, cut);
      }
    }
    total += resume - start;
  }
  return total;
}

// Checks that the output consists of stretches of the input in their old order, each beginning
// with a keyframe, since pictures after a gap would otherwise refer to ones that are gone.
std::string copied_runs_problem(const std::vector<VideoPacket>& input,
                                const std::vector<VideoPacket>& output) {
  if (output.empty()) return "the output has no video";
  std::size_t next = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // The search goes forward from the packet after the last match, so a packet that is repeated
    // or moved back is not found.
    std::size_t found = next;
    while (found < input.size() && input[found].md5 != output[i].md5) ++found;
    if (found == input.size()) {
      return "output packet " + std::to_string(i) + " is not a later input packet";
    }
    // A match further on than the next packet means that some were skipped and a new run begins.
    // From K1 P1 K2 P2, the output K1 K2 P2 passes, while K1 P2 is reported at packet 1.
    if ((i == 0 || found != next) && !input[found].keyframe) {
      return "the run of packets from output packet " + std::to_string(i) +
             " does not start with a keyframe";
    }
    next = found + 1;
  }
  return "";
}

// The checks are EXPECTs, so one that fails does not keep the others from reporting.
void expect_pauses_removed(const std::filesystem::path& input, const std::filesystem::path& output,
                           const std::vector<Span>& silences) {
  EXPECT_EQ(decode_errors(output), "");
  const auto input_packets = video_packets(input);
  EXPECT_EQ(copied_runs_problem(input_packets, video_packets(output)), "");
  EXPECT_NEAR(stream_duration(output, "v"), stream_duration(output, "a"), 0.15);
  const double input_duration = playing_length(input);
  const double removed = input_duration - playing_length(output);
  const double allowed = removable(silences, input_packets, input_duration);
  // Each silence may fall 0.25 s short of the estimate, while the excess is limited to 0.15 s for
  // the whole file. With three silences and 6.0 s removable, between 5.25 s and 6.15 s must be
  // gone.
  EXPECT_GE(removed, allowed - 0.25 * static_cast<double>(silences.size()));
  EXPECT_LE(removed, allowed + 0.15) << "more was removed than the silences";
}

}  // namespace desilence::testing
