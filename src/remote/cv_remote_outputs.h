// Remote actions of the broadcasting side and two on-air services: the streaming outputs
// (encoderstatus, getencoder, setencoder, deleteencoder), the stream title (setcasttitle),
// the stream archive's state (streamarchivestatus), the compressor of the main DSP chain
// (getcompressor, setcompressor) and listeners' song requests (songrequest,
// songrequestclear, songrequestlist).
//
// Outputs are read and changed on the connection thread under the outputs lock; restarts,
// settings saves, the compressor, the archive and the song requests belong to the main thread.
#pragma once
#include <QList>
#include <QString>
#include <QXmlStreamAttributes>

#include "cv_remote.h"

namespace cv_remote {

// What getencoder sends in place of the stream passwords to a client that is neither on
// loopback nor on TLS; setencoder reads it as "unchanged".
inline const QString kPasswordMask = QStringLiteral("********");

// XML, root <Encoders>: one line per output with its status, error, name and listeners.
TAnswer GetEncoderStatusXML();
// XML with one <Encoder> element of output AIndex (from 0); the byte-order mark alone for an
// index outside the outputs. Passwords in clear only when ASecrets.
TAnswer GetEncoderXML(qint32 AIndex, bool ASecrets);

// The Encoder elements of a setencoder document, in document order, read whole before any is
// applied. Raises EEncoderXmlError with the reader's message on malformed XML.
class EEncoderXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
QList<QXmlStreamAttributes> ReadEncoderElements(const QString& AXml);
// Applies the Encoder elements of AXml to output AIndex (an index outside the outputs adds
// one; with AIndex -1 and ALimit other than -1 only while there are at most ALimit outputs),
// restarts the output when its connection settings changed and saves the player settings.
// "OK", "Limit reached", or "Error: <message>" for malformed XML (then nothing changes).
QString SetEncoderXML(qint32 AIndex, const QString& AXml, qint32 ALimit);
// Stops and deletes output AIndex (the later ones move down) and queues the deletion of its
// statistics. An index outside the outputs does nothing.
void DeleteEncoder(qint32 AIndex);

// The main stream archive records.
bool GetStreamArchiveState();
// XML, root <DSP>, with the compressor (item 1 of the main DSP chain); empty (text/xml) when
// that item is not the built-in compressor.
TAnswer GetCompressor();
// Switches (on exactly "True") and sets the compressor from on and value0..value4.
void SetCompressor(const TParams& AParams);

// "OK" (also when the same file is already requested) or "ENNN: Path not allowed".
QString DoAddSongRequest(const QString& AFileName, const QString& AMessage);
// XML, root <SongRequest>, one Request line per waiting request.
TAnswer GetRequestedSongList();

} // namespace cv_remote
