-- Demo data for the local backend (scripts/backend start --seed demo). Idempotent. The demo
-- passwords are public on purpose: this seed is for local installations only.
CREATE TABLE IF NOT EXISTS quorvel.demo_logins (
  email text PRIMARY KEY,
  password text NOT NULL,
  name text NOT NULL
);
INSERT INTO quorvel.demo_logins (email, password, name) VALUES
  ('lead@demo.quorvel.test', 'demo-lead-2024', 'Dana Lead'),
  ('steward@demo.quorvel.test', 'demo-steward-2024', 'Sam Steward')
ON CONFLICT (email) DO NOTHING;

INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
SELECT d.email, extensions.crypt(d.password, extensions.gen_salt('bf', 10)), now(),
       '{"provider":"email","providers":["email"]}'::jsonb, jsonb_build_object('name', d.name)
FROM quorvel.demo_logins d
ON CONFLICT (email) DO NOTHING;
