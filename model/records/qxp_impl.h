// Definitions shared by the schema classes' source files. Model layer (unit qxp); never included
// from outside model/records.
#pragma once

#include "model/records/qxp.h"

// The class reference and constructor of schema class Cls under Parent.
#define QXP_DEFINE_CLASS(Cls, Parent)                                         \
  constinit const core::TQXBObjClass Cls::kClass{#Cls, &Parent::kClass,       \
                                                 &core::NewQXBInstance<Cls>}; \
  Cls::Cls(core::TQXBase* base) : TSchemaObject(base) {}
