// What the studio's video save takes from its muxer library: a WebM file
// written in memory from packets the browser's own encoders made.
export {
    BufferTarget,
    EncodedAudioPacketSource,
    EncodedPacket,
    EncodedVideoPacketSource,
    Output,
    WebMOutputFormat,
} from 'mediabunny';
