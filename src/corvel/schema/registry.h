// Registration of the claim schemas with the Protocol Buffers runtime.
#pragma once

namespace corvel::schema {

// Makes sure every schema file, message and enum of both schemas is linked
// in and registered, so the runtime resolves them by name ("pb.Claim",
// "legacy_pb.Fee", "claim.proto", ...). Cheap after the first call.
void registerSchemas();

}  // namespace corvel::schema
