#include "player/loader/load_module.h"

#include <algorithm>
#include <cstring>

#include "player/loader/little_endian.h"
#include "player/loader/sample_decoding.h"

namespace quandrel {
namespace {

constexpr uint32_t SongHeaderSize = 336;
constexpr uint32_t PatternHeaderSize = 9;
constexpr uint32_t InstrumentHeaderSize = 33;
constexpr uint32_t InstrumentExtensionSize = 208;  // sample map through fade-out
constexpr uint32_t MadeUpPatternRows = 64;

// The loader's working buffers. All start zeroed for each load, so that a source that delivers
// nothing cannot replay what an earlier load left there; within a load they keep what the last
// read left past a short one.
struct LoadBuffers {
  uint8_t header[SongHeaderSize];
  uint8_t patternHeader[PatternHeaderSize];
  uint8_t cellFlags;
  uint8_t instrumentHeader[InstrumentHeaderSize];
  uint8_t sampleHeader[SampleHeaderBufferSize];
};

void BuildTitle(const uint8_t* moduleName, SongTitle& title) {
  uint32_t length = 0;
  for (uint32_t i = 0; i < 20; ++i) {
    if (moduleName[i] >= 0x20 && moduleName[i] <= 0x7F) title.text[length++] = static_cast<char>(moduleName[i]);
  }
  title.text[length] = 0;
}

size_t AlignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

// Voices, channel states, pattern slots and instruments in one zero-filled block, in that order.
int AllocateSongBlock(Song& song, uint32_t instrumentRecords, const SongAllocator& allocator) {
  const size_t channelsAt = AlignUp(2 * song.channelCount * sizeof(Voice), alignof(ChannelState));
  const size_t slotsAt = AlignUp(channelsAt + song.channelCount * sizeof(ChannelState), alignof(PatternSlot));
  const size_t instrumentsAt =
      AlignUp(slotsAt + size_t{song.patternSlotCount} * sizeof(PatternSlot), alignof(Instrument));
  uint8_t* block =
      static_cast<uint8_t*>(AllocZeroed(allocator, instrumentsAt + instrumentRecords * sizeof(Instrument)));
  if (!block) return 0;
  song.voices = reinterpret_cast<Voice*>(block);
  song.channels = reinterpret_cast<ChannelState*>(block + channelsAt);
  song.patternTable = reinterpret_cast<PatternSlot*>(block + slotsAt);
  song.instruments = reinterpret_cast<Instrument*>(block + instrumentsAt);
  for (uint32_t c = 0; c < song.channelCount; ++c) {
    song.channels[c].voice = &song.voices[2 * c];
    song.voices[2 * c].step = uint64_t{1} << 32;  // 1.0 in 32.32
  }
  return 1;
}

// One packed cell: a first byte with bit 7 set announces which of the five fields follow; one
// without it is the note, and the other four fields follow.
void ReadCell(ModuleSource& source, Cell& cell, uint8_t& flags) {
  uint8_t* fields = reinterpret_cast<uint8_t*>(&cell);  // note, instrument, volume, effect, parameter
  Read(source, &flags, 1);
  if (flags & 0x80) {
    for (uint32_t field = 0; field < 5; ++field) {
      if (flags & (1u << field)) Read(source, fields + field, 1);
    }
  } else {
    cell.note = flags;
    Read(source, fields + 1, 4);
  }
}

int ReadPatterns(Song& song, uint32_t storedPatterns, uint32_t maxPattern, ModuleSource& source,
                 const SongAllocator& allocator, LoadBuffers& buffers) {
  for (uint32_t i = 0; i < storedPatterns; ++i) {
    PatternSlot& slot = song.patternTable[i];
    // Always 9 bytes, whatever the header's own length field says.
    Read(source, buffers.patternHeader, PatternHeaderSize);
    const uint16_t rows = ReadLe16(buffers.patternHeader + 5);
    const uint16_t packedSize = ReadLe16(buffers.patternHeader + 7);
    slot.rowCount = rows;
    if (packedSize == 0) continue;
    if (rows == 0 || rows > MaxRowsWithCells) return 0;
    const uint32_t cellCount = uint32_t{rows} * song.channelCount;
    slot.cells = static_cast<Cell*>(AllocZeroed(allocator, cellCount * sizeof(Cell)));
    if (!slot.cells) return 0;
    // The packed size is not used: exactly rows x channels cells are decoded.
    for (uint32_t n = 0; n < cellCount; ++n) {
      Cell& cell = slot.cells[n];
      ReadCell(source, cell, buffers.cellFlags);
      if (cell.instrument > song.instrumentCount) cell.instrument = 0;
    }
  }
  // Patterns the order table names but the file does not store: 64 empty rows.
  for (uint32_t i = storedPatterns; i <= maxPattern; ++i) {
    PatternSlot& slot = song.patternTable[i];
    slot.rowCount = MadeUpPatternRows;
    slot.cells = static_cast<Cell*>(AllocZeroed(allocator, MadeUpPatternRows * song.channelCount * sizeof(Cell)));
    if (!slot.cells) return 0;
  }
  return 1;
}

void ReadEnvelope(const uint8_t* bytes, EnvelopePointTable& envelope) {
  for (uint32_t p = 0; p < EnvelopePoints; ++p) {
    envelope.points[p] = {ReadLe16(bytes + 4 * p), ReadLe16(bytes + 4 * p + 2)};
  }
}

// File offsets 33..240 of the instrument, given from offset 33 on.
void ReadInstrumentExtension(const uint8_t* e, Instrument& instrument) {
  std::memcpy(instrument.sampleMap, e, SampleMapNotes);
  ReadEnvelope(e + 96, instrument.volumeEnvelope);
  ReadEnvelope(e + 144, instrument.panningEnvelope);
  instrument.volumePointCount = e[192];
  instrument.panningPointCount = e[193];
  instrument.volumeSustain = e[194];
  instrument.volumeLoopStart = e[195];
  instrument.volumeLoopEnd = e[196];
  instrument.panningSustain = e[197];
  instrument.panningLoopStart = e[198];
  instrument.panningLoopEnd = e[199];
  instrument.volumeType = e[200];
  instrument.panningType = e[201];
  instrument.vibratoType = e[202];
  instrument.vibratoSweep = e[203];
  instrument.vibratoDepth = e[204];
  instrument.vibratoRate = e[205];
  instrument.fadeout = ReadLe16(e + 206);
}

int ReadInstrument(Instrument& instrument, ModuleSource& source, const SongAllocator& allocator, LoadBuffers& buffers) {
  const uint8_t* h = buffers.instrumentHeader;
  Read(source, buffers.instrumentHeader, InstrumentHeaderSize);
  // The distance from here to the sample headers; signed, so a short header size steps back.
  uint32_t rest = ReadLe32(h + 0) - InstrumentHeaderSize;
  const uint32_t sampleCount = h[27];
  const uint32_t sampleHeaderSize = ReadLe32(h + 29);
  if (sampleCount != 0) {
    if (sampleHeaderSize > SampleHeaderBufferSize || sampleCount > SamplesPerInstrument) return 0;
    // Zeroed first: what a short read does not deliver stays zero, as in the zero-filled record.
    uint8_t extension[InstrumentExtensionSize] = {};
    Read(source, extension, InstrumentExtensionSize);
    ReadInstrumentExtension(extension, instrument);
    rest -= InstrumentExtensionSize;
  }
  Seek(source, static_cast<int32_t>(rest), SeekMode::Relative);
  instrument.fadeout = static_cast<uint16_t>(instrument.fadeout * 2);
  if (instrument.volumePointCount < 2) instrument.volumeType = 0;
  if (instrument.panningPointCount < 2) instrument.panningType = 0;
  if (sampleCount == 0) return 1;
  if (!ReadSampleHeaders(source, allocator, instrument, sampleCount, sampleHeaderSize, buffers.sampleHeader)) return 0;
  ReadSampleData(source, instrument, sampleCount);
  return 1;
}

}  // namespace

void SetTempo(Song& song, uint32_t bpm) {
  song.samplesPerTick = static_cast<int32_t>(bpm == 0 ? 120000u : 120000u / bpm);
}

int LoadModule(Song& song, SongTitle& title, ModuleSource& source, const SongAllocator& allocator) {
  LoadBuffers buffers = {};
  const uint8_t* header = buffers.header;
  Open(source);
  Read(source, buffers.header, SongHeaderSize);
  Seek(source, static_cast<int32_t>(60 + ReadLe32(header + 60)), SeekMode::Absolute);
  BuildTitle(header + 17, title);

  const uint16_t songLength = ReadLe16(header + 64);
  const uint16_t channelWord = ReadLe16(header + 68);
  const uint16_t storedPatterns = ReadLe16(header + 70);
  if (storedPatterns == 0 || songLength == 0 || songLength > MaxSongLength) return 0;
  song.songLength = songLength;
  song.restartPosition = ReadLe16(header + 66);
  song.flags = ReadLe16(header + 74);
  song.defaultSpeed = ReadLe16(header + 76);
  song.defaultBpm = ReadLe16(header + 78);
  std::memcpy(song.orderTable, header + 80, sizeof song.orderTable);

  const uint32_t maxPattern = *std::max_element(song.orderTable, song.orderTable + songLength);
  song.patternSlotCount = static_cast<uint16_t>(std::max<uint32_t>(maxPattern + 1, storedPatterns));
  song.channelCount = channelWord & 0xFF;
  if (song.channelCount == 0 || song.channelCount > MaxChannels) return 0;
  song.instrumentCount = static_cast<uint8_t>(ReadLe16(header + 72) & 0xFF);

  // A song without instruments gets one zeroed record, so instrument index 0 always exists.
  if (!AllocateSongBlock(song, std::max<uint32_t>(song.instrumentCount, 1), allocator)) return 0;
  SetTempo(song, song.defaultBpm);
  song.globalVolume = 64;
  song.speed = song.defaultSpeed;

  if (!ReadPatterns(song, storedPatterns, maxPattern, source, allocator, buffers)) return 0;

  // The first tick starts order position 0, row 0.
  song.tickSamplesLeft = 0;
  song.tick = 0;
  song.orderPos = 0;
  song.row = 0;
  song.patternDelayTicks = 0;
  song.pendingOrder = 0;
  song.pendingRow = 0;
  song.globalVolumeSlideSpeed = static_cast<uint8_t>(channelWord >> 8);

  for (uint32_t n = 0; n < song.instrumentCount; ++n) {
    if (!ReadInstrument(song.instruments[n], source, allocator, buffers)) return 0;
  }
  return 1;
}

}  // namespace quandrel
