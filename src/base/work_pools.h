#pragma once

class QThreadPool;

// The thread pools heavy work runs on, by kind, so that one kind never queues behind another: a
// live recognition pass never waits for a preview rebuild or a spooler write, nor they for it.
// Work that fits neither stays on Qt's global pool (model loading, WAV reading, post-call merges).
namespace kelvra::WorkPools {

// Speech recognition and speaker analysis. Bounded to one thread per core (at least two, so both
// live channels can run a pass at once); more passes wait their turn instead of crowding the CPU.
QThreadPool& inference();

// The short work that keeps what the user sees and the raw files current: live preview rebuilds,
// live speaker labelling and spooler writes.
QThreadPool& liveUpdates();

} // namespace kelvra::WorkPools
