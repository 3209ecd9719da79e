#include "assembly/join_timeline.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/failure.h"
#include "ffmpeg/reports.h"
#include "ffmpeg/runs.h"

namespace desilence {
namespace {

// The first stream of `kind` with a start and a length.
const nlohmann::json* first_stream(const nlohmann::json& streams, std::string_view kind) {
  if (!streams.is_array()) return nullptr;
  for (const auto& stream : streams) {
    if (!stream.is_object() || stream.value("codec_type", nlohmann::json()) != kind) continue;
    if (json_seconds(stream, "start_time") && json_seconds(stream, "duration")) return &stream;
  }
  return nullptr;
}

// Where the last of `stream`'s pictures ends as shown: with B-frames the
// last packet decoded need not be the last shown, and a cut can leave a gap
// before it, so the stream's length says less than its packets. The last
// picture is shown a whole frame (the middle of its packets' lengths), not
// the stub the cut leaves it in the part.
std::optional<double> last_shown_end(const nlohmann::json& packets, const nlohmann::json& stream) {
  if (!packets.is_array() || !stream.contains("index")) return std::nullopt;
  std::optional<double> last_shown;
  std::vector<double> lengths;
  for (const auto& packet : packets) {
    if (!packet.is_object() || packet.value("stream_index", nlohmann::json()) != stream["index"]) {
      continue;
    }
    const auto shown = json_seconds(packet, "pts_time");
    const auto length = json_seconds(packet, "duration_time");
    if (!shown || !length) continue;
    last_shown = std::max(last_shown.value_or(*shown), *shown);
    lengths.push_back(*length);
  }
  if (!last_shown) return std::nullopt;
  std::nth_element(lengths.begin(),
                   lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2),
                   lengths.end());
  return *last_shown + lengths[lengths.size() / 2];
}

}  // namespace

PieceTimes read_piece_times(std::string_view report, const std::string& part) {
  const auto reply = read_json_report(report);
  if (!reply || !reply->is_object() || !reply->contains("format")) {
    throw Failure("ffprobe wrote an unreadable report of " + part +
                  "; check the installed FFmpeg (ffprobe -version)");
  }
  const double part_start = json_seconds(reply->at("format"), "start_time").value_or(0.0);
  const auto streams = reply->value("streams", nlohmann::json());
  const auto packets = reply->value("packets", nlohmann::json());
  PieceTimes times;
  if (const auto* sound = first_stream(streams, "audio")) {
    const double start = *json_seconds(*sound, "start_time");
    times.sound = Span{start - part_start, start + *json_seconds(*sound, "duration") - part_start};
  }
  if (const auto* picture = first_stream(streams, "video")) {
    const double start = *json_seconds(*picture, "start_time");
    const double end =
        last_shown_end(packets, *picture).value_or(start + *json_seconds(*picture, "duration"));
    times.picture = Span{start - part_start, end - part_start};
  }
  return times;
}

PieceTimes probe_piece_times(const std::string& part) {
  // Each stream's place, and each packet's: the picture's end is its
  // packets'.
  static const std::string entries =
      std::string("stream=index,codec_type,start_time,duration:format=start_time:") +
      "packet=stream_index,pts_time,duration_time";
  Probe probe;
  probe.options = {"-v", "error", "-show_entries", entries, "-of", "json"};
  probe.file = part;
  probe.what = "read the times of " + part;
  return read_piece_times(run_probe(probe), part);
}

std::vector<double> join_durations(const std::vector<PieceTimes>& pieces) {
  std::vector<double> durations;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const PieceTimes& piece = pieces[i];
    const PieceTimes& next = pieces[i + 1];
    double duration = 0.0;
    if (piece.sound && next.sound) duration = piece.sound->end - next.sound->start;
    if (piece.picture && next.picture) {
      duration =
          std::max(duration, piece.picture->end - next.picture->start + PICTURE_SPACING_MARGIN);
    }
    durations.push_back(duration);
  }
  return durations;
}

double picture_overrun(const PieceTimes& piece) {
  if (!piece.picture || !piece.sound) return 0.0;
  return std::max(piece.picture->end - piece.sound->end, 0.0);
}

double picture_lead(const PieceTimes& piece) {
  if (!piece.picture || !piece.sound) return 0.0;
  return piece.picture->start - piece.sound->start;
}

}  // namespace desilence
