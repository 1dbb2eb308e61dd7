"""A first look at velloran: read a schema document, generate rows from a
seed, stream them, add differential-privacy noise, and check row quality."""

import pathlib

from velloran import (AuditEvent, AuditEventType, DataGovernanceManager, DataQualityAnalyzer,
                      PrivacyBudget, Schema, WorldGenerator)

HERE = pathlib.Path(__file__).resolve().parent

# 1. A schema from a YAML document (examples/shop.yaml), and its export.
schema = Schema.from_yaml(str(HERE / "shop.yaml"))
print("entities:", schema.entity_names())
print("--- exported as YAML (first lines) ---")
print("\n".join(schema.to_yaml().splitlines()[:14]))

# 2. Rows: the same schema, count and seed always give the same rows.
generator = WorldGenerator(schema)
result = generator.generate(1000, seed=42)
for name in schema.entity_names():
    print(f"--- {name}: {len(result['entities'][name])} rows, first two ---")
    for row in result["entities"][name][:2]:
        print(row)
print("metadata:", result["metadata"])
print("quality:", result["quality"])

# 3. Streaming: chunks handed to a callback, for worlds too big for memory.
sizes = {}
meta = generator.generate_streaming(
    10_000, 42, 2_500, lambda entity, rows: sizes.setdefault(entity, []).append(len(rows)))
print("streamed chunks:", sizes, "total rows:", meta["record_count"])

# 4. Differential privacy: Laplace noise on every Int/Float field.
budget = PrivacyBudget(1.0, 1e-5)
private = generator.generate_private(1000, 42, budget, 0.25)
print("privacy:", private["privacy"])
print("budget after one run:", budget)

# 5. Quality of rows from elsewhere, and a governance policy with an audit event.
metrics = DataQualityAnalyzer().analyze([
    {"name": "Ada", "city": "NULL"},
    {"name": "Ada", "city": "NULL"},
    {"name": "Bob", "city": "FRAUD-suspect"},
])
print(metrics)
manager = DataGovernanceManager()
manager.create_policy("pii", "Personal data", retention_days=365, encryption_required=True)
print(manager.get_policy("pii"), AuditEvent(AuditEventType.policy_change()))
