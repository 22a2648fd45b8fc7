/*
 * Carries bytes both ways with timing and faults. Hear stamps each host byte with the time it
 * reaches the instrument, queueing it after the previous one; the instrument pulls bytes with
 * NextDue and TakeDue. Send stamps each reply byte with its arrival time and hands runs of bytes
 * that arrive together to the port. Separately seeded random streams drive inbound faults,
 * outbound faults and garbage, so the same seed and the same traffic give the same choices.
 */
#include "sim_line.h"

#include <algorithm>

namespace {
std::string HexByte(unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}
}  // namespace

SimLine::SimLine(const SimConfig& config, SimTranscript* transcript)
    : config_(config),
      transcript_(transcript),
      inFaults_(config.seed * 0x100000001B3ULL + 1),
      outFaults_(config.seed * 0x100000001B3ULL + 2),
      garble_(config.seed * 0x100000001B3ULL + 3) {}

void SimLine::SetSpeed(int baud) {
  if (baud == speed_) return;
  speed_ = baud;
  transcript_->Note("line speed " + std::to_string(baud));
}

bool SimLine::Garbled() {
  const int host = port_->HostSpeed();
  bool garbled = config_.checkSpeed && host != speed_;
  // Notes only the changes, not every call.
  if (garbled != garbling_) {
    garbling_ = garbled;
    transcript_->Note(garbled ? "host line speed " + std::to_string(host) + ", instrument at " +
                                    std::to_string(speed_) + ": garbled"
                              : "line speeds agree again");
  }
  return garbled;
}

SimTime::duration SimLine::ByteTime() const {
  if (!config_.lineSpeed) return SimTime::duration::zero();
  // Ten bits per byte: at 9600 baud one byte takes 10/9600 s, about 1.04 ms; zero when line timing
  // is off.
  return std::chrono::duration_cast<SimTime::duration>(std::chrono::duration<double>(10.0 / speed_));
}

void SimLine::Hear(std::string_view bytes, SimTime now) {
  heard_ += bytes.size();
  bool garbled = Garbled();
  for (char byte : bytes) {
    // The transcript records what the host sent; garbage replaces it before any fault applies.
    transcript_->Heard(byte);
    if (garbled) byte = static_cast<char>(garble_.Byte());
    if (!mended_ && inFaults_.Chance(config_.faults.dropRate)) {
      transcript_->Note("dropped " + HexByte(static_cast<unsigned char>(byte)) + " from the host");
      continue;
    }
    if (!mended_ && inFaults_.Chance(config_.faults.corruptRate)) {
      byte = static_cast<char>(byte ^ (1 << (inFaults_.Next() % 8)));
      transcript_->Note("corrupted a byte from the host into " + HexByte(static_cast<unsigned char>(byte)));
    }
    // Bytes queue behind one another: two bytes heard at t at 9600 baud are due at t + 1.04 ms and
    // t + 2.08 ms.
    SimTime due = std::max(now, receiveFree_) + ByteTime();
    if (!mended_ && inFaults_.Chance(config_.faults.delayRate)) {
      due += std::chrono::milliseconds(config_.faults.delayMs);
      transcript_->Note("delayed a byte from the host");
    }
    // A delayed byte also holds back every later one, so bytes never overtake each other.
    receiveFree_ = due;
    received_.push_back({byte, due});
  }
}

std::optional<SimTime> SimLine::NextDue() const {
  if (received_.empty()) return std::nullopt;
  return received_.front().due;
}

std::optional<char> SimLine::TakeDue(SimTime now) {
  if (received_.empty() || received_.front().due > now) return std::nullopt;
  char byte = received_.front().byte;
  received_.pop_front();
  return byte;
}

void SimLine::Send(std::string_view text, SimTime now) {
  if (text.empty()) return;
  transcript_->Said(text);
  said_ += text.size();
  bool garbled = Garbled();
  std::string out;
  // Bytes sharing one arrival time are gathered and delivered together; a byte with a new arrival
  // time first flushes the gathered ones at their time.
  SimTime due = now;  // when the bytes gathered in out arrive
  for (char byte : text) {
    if (!mended_ && outFaults_.Chance(config_.faults.dropRate)) {
      transcript_->Note("dropped " + HexByte(static_cast<unsigned char>(byte)) + " to the host");
      continue;
    }
    if (!mended_ && outFaults_.Chance(config_.faults.corruptRate)) {
      byte = static_cast<char>(byte ^ (1 << (outFaults_.Next() % 8)));
      transcript_->Note("corrupted a byte to the host into " + HexByte(static_cast<unsigned char>(byte)));
    }
    if (garbled) byte = static_cast<char>(garble_.Byte());
    SimTime arrives = due;
    if (!mended_ && outFaults_.Chance(config_.faults.delayRate)) {
      transcript_->Note("delayed a byte to the host");
      arrives += std::chrono::milliseconds(config_.faults.delayMs);
    }
    if (config_.lineSpeed) {  // a byte has arrived once its ten bits are through
      // A byte cannot finish before the previous reply byte does, so successive Send calls do not
      // overlap on the line.
      sendFree_ = std::max(arrives, sendFree_) + ByteTime();
      arrives = sendFree_;
    }
    if (arrives != due && !out.empty()) {
      port_->Deliver(out, due);
      out.clear();
    }
    due = arrives;
    out.push_back(byte);
  }
  if (!out.empty()) port_->Deliver(out, due);
}
