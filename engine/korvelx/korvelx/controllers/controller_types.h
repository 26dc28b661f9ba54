#pragma once
// Registers with the object factory every controller class that object files
// hold (all but StepVector2Controller, which particle operators make).
namespace kvl {

class ObjectFactory;

void register_controller_types(ObjectFactory& factory);

} // namespace kvl
